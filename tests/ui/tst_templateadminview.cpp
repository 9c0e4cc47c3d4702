/*
 * Drives a template administration window against an in-process HTTPS server and checks the
 * widgets, the model behind them and the requests that arrived. The window is built hidden; a test
 * signs in through a fake provider with a session that points at the server, and showing the
 * window starts the first load. Requests run on pool threads and the server answers on its own
 * thread, so tests hold the answers to look at the busy state and then wait for it to end.
 * Teardown has to free held answers and drain the pool before the server and the login are
 * destroyed.
 */
#include "FakeClock.h"
#include "FakeLoginOperations.h"
#include "PatientWaits.h"
#include "ScriptedHttpsServer.h"
#include "TestEnvironment.h"

#include "analysis/TemplateAdminClient.h"
#include "analysis/TemplateAdminModel.h"
#include "ui/analysis/TemplateAdminView.h"
#include "ui/widgets/Accent.h"

#include "signin/CRMLogin.h"

#include "platform/BackgroundTasks.h"
#include "platform/LocalizedError.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSemaphore>
#include <QtTest>

using Reply = ScriptedHttpsServer::Reply;
using Request = ScriptedHttpsServer::Request;

namespace {

// Both the fake server and the expectations use this path. A single template lies one segment
// below it, under its percent-encoded id.
const QString listPath = QStringLiteral("/api/v1/admin/templates");

// The prompt and sections follow from fixed rules, so a test can build the expected draft by
// repeating the call: stored("t-1", 3, "Резюме") has the prompt "Промпт Резюме" and the sections
// "Итоги" and "Риски". The layout flag stays unset unless given.
TemplateDraft stored(const QString &id, qint64 version, const QString &title, bool enabled = true,
                     std::optional<bool> fixedLayout = std::nullopt) {
    TemplateDraft draft;
    draft.id = id;
    draft.version = version;
    draft.title = title;
    draft.prompt = QStringLiteral("Промпт ") + title;
    draft.sections = {QStringLiteral("Итоги"), QStringLiteral("Риски")};
    draft.enabled = enabled;
    draft.fixed_layout = fixedLayout;
    return draft;
}

// The envelope for one whole template, used both for a fetch by id and for the reply to a save.
QByteArray entryJson(const TemplateDraft &draft) {
    return "{\"template\":" + draft.encode() + "}";
}

// An analysis server that keeps its templates in memory: saving a new one gives it an
// identifier and version 1, saving a known one raises its version.
class TemplateServer {
public:
    TemplateServer() {
        // The handler keeps this object's address and runs on the peer's thread, while the setters
        // below are called from the test's thread. That is why the shared state goes through the
        // mutex.
        m_peer.setHandler([this](const Request &request) { return answer(request); });
    }

    bool isListening() const { return m_peer.isListening(); }
    QString errorString() const { return m_peer.errorString(); }
    QUrl api() const { return m_peer.url(QStringLiteral("/api/")); }
    QList<Request> requests() const { return m_peer.requests(); }

    // Replaces the whole store. The next answer sees it, so a test can change the server's content
    // between two loads of the same window.
    void setTemplates(QList<TemplateDraft> templates) {
        QMutexLocker lock(&m_mutex);
        m_templates = std::move(templates);
    }
    // Answers the requests it matches instead of the store.
    void setOverride(std::function<std::optional<Reply>(const Request &)> override) {
        // The handler calls the override with this mutex locked, so an override must not call back
        // into this object's locking methods. Returning nullopt passes the request on to the
        // store, and an empty function, set with {}, removes the override.
        QMutexLocker lock(&m_mutex);
        m_override = std::move(override);
    }
    // Holds every answer until release().
    void hold() {
        // Concerns requests that reach the handler from now on. The flag alone blocks nothing; the
        // handler reads it and then waits at the semaphore.
        QMutexLocker lock(&m_mutex);
        m_held = true;
    }
    // The flag is cleared first, so that new requests no longer go to the gate, and then the
    // waiting ones are let through. The 100 permits exceed what a test can have waiting. Unused
    // ones stay in the semaphore, so one server object can hold once; calling this with nothing
    // held does no harm.
    void release() {
        {
            QMutexLocker lock(&m_mutex);
            m_held = false;
        }
        m_gate.release(100);
    }

private:
    // A request passes three stages: the gate, the override, then the store. The override and the
    // store are consulted after the wait, so a held request is answered from the state at its
    // release, not at its arrival.
    Reply answer(const Request &request) {
        bool held = false;
        {
            // The flag is copied and the mutex let go before waiting. Waiting with it locked would
            // deadlock, as release() needs the same mutex before it frees the gate.
            QMutexLocker lock(&m_mutex);
            held = m_held;
        }
        if (held)
            m_gate.acquire();
        // Locked until the reply is built, so a change from the test's thread cannot fall between
        // finding a template and encoding it.
        QMutexLocker lock(&m_mutex);
        if (m_override) {
            if (std::optional<Reply> reply = m_override(request))
                return *reply;
        }
        const QString path = request.path();
        if (request.method == "POST" && path == listPath) {
            TemplateDraft draft =
                TemplateDraft::decode(JsonReader(JsonReader::parseObject(request.body)));
            // A draft without an id matches nothing and is therefore stored as new. One with an
            // unknown id is also treated as new and gets another id.
            auto found =
                std::find_if(m_templates.begin(), m_templates.end(),
                             [&](const TemplateDraft &t) { return draft.id && t.id == draft.id; });
            if (found == m_templates.end()) {
                // The number is the count before appending plus one: with the two templates from
                // init() the first new one becomes "new-3".
                draft.id = QStringLiteral("new-%1").arg(m_templates.size() + 1);
                draft.version = 1;
                m_templates.append(draft);
            } else {
                // Counted from the stored version, not from the one in the request, and the two
                // are not compared. A test that needs a version conflict has to play it through
                // the override.
                draft.version = *found->version + 1;
                *found = draft;
            }
            return Reply::json(entryJson(draft));
        }
        if (path == listPath) {
            // The list carries neither prompt nor sections, so a client must ask for a template by
            // id before it can edit it. Id and version are dereferenced here, so every template in
            // the store needs both.
            QJsonArray list;
            for (const TemplateDraft &t : std::as_const(m_templates))
                list.append(QJsonObject{{QStringLiteral("id"), *t.id},
                                        {QStringLiteral("title"), t.title},
                                        {QStringLiteral("version"), *t.version},
                                        {QStringLiteral("enabled"), t.enabled}});
            return Reply::json(QJsonDocument(QJsonObject{{QStringLiteral("templates"), list}})
                                   .toJson(QJsonDocument::Compact));
        }
        for (const TemplateDraft &t : std::as_const(m_templates)) {
            // The path is compared while still encoded, so an id such as "отдел/шаблон" matches
            // only as one segment with %2F in it. Percent-encoding yields plain ASCII, which makes
            // the Latin-1 conversion exact.
            if (path == listPath + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(*t.id)))
                return Reply::json(entryJson(t));
        }
        return Reply::json(R"({"error":"Шаблон не найден."})", 404);
    }

    // Guards the templates, the override and the held flag. The semaphore stays outside it because
    // it does its own locking and must be waited on with the mutex free.
    mutable QMutex m_mutex;
    QList<TemplateDraft> m_templates;
    std::function<std::optional<Reply>(const Request &)> m_override;
    bool m_held = false;
    // Starts with no permits, so the first held request blocks until release().
    QSemaphore m_gate;
    // Last, so that it stops answering before the state its handler reads goes away.
    ScriptedHttpsServer m_peer;
};

} // namespace

// Each row of a _data slot runs between its own init() and cleanup(), so it starts with a fresh
// server, an empty request log and a window not yet shown.
class TestTemplateAdminView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }
    void init();
    void cleanup();

    void openingLoadsTheFirstTemplate();
    void emptyListStartsBlank();
    void nothingWithoutAnAdministrator_data();
    void nothingWithoutAnAdministrator();
    void reloadReopensTheOpenTemplate_data();
    void reloadReopensTheOpenTemplate();
    void failedLoadKeepsTheList();
    void selectingRows();
    void templateIdIsOneSegment_data();
    void templateIdIsOneSegment();
    void refusedIdSendsNothing();
    void sectionsText_data();
    void sectionsText();
    void storedSectionsInAnyFormOpenUnchanged_data();
    void storedSectionsInAnyFormOpenUnchanged();
    void fixedLayoutSavesItsSections();
    void saveEnabling_data();
    void saveEnabling();
    void savingUpdatesTheList_data();
    void savingUpdatesTheList();
    void failedSaveKeepsTheEdits();
    void closing_data();
    void closing();
    void windowGoneDuringRequest();

private:
    void signIn(bool administrator = true, bool withAddress = true);
    // A shown window whose first load has ended.
    void openWindow();
    // Waits for the model to finish its current work. It suits actions that make the model busy
    // before they return, as showing the window, clicking a row and saving do; otherwise the wait
    // could end before the work began.
    void settle() { CRM_TRY_VERIFY(!m_view->model()->busy()); }
    QList<QPushButton *> rows() const;
    QPushButton *row(const QString &id) const;
    // Finds the widget by object name, so these names are a contract with the view. An unknown
    // name gives null, which the callers dereference.
    QPushButton *button(const QString &name) const {
        return m_view->findChild<QPushButton *>(name);
    }
    QLabel *statusLabel() const { return m_view->findChild<QLabel *>(QStringLiteral("status")); }
    QPlainTextEdit *sectionsEdit() const {
        return m_view->findChild<QPlainTextEdit *>(QStringLiteral("sections"));
    }
    QList<QByteArray> posts() const;

    // Declared in order of dependence: the login is built from the provider's operations and the
    // clock, and the view from the login. Members are destroyed in reverse, so the view would go
    // first even without cleanup().
    std::unique_ptr<TemplateServer> m_server;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeLoginOperations> m_provider;
    std::unique_ptr<CRMLogin> m_login;
    std::unique_ptr<TemplateAdminView> m_view;
};

// Leaves the window hidden and signed out, so a test can still change the server or the session
// before anything is loaded. The two templates differ in version and in being enabled, which gives
// their rows different captions.
void TestTemplateAdminView::init() {
    m_server = std::make_unique<TemplateServer>();
    QVERIFY2(m_server->isListening(), qPrintable(m_server->errorString()));
    m_server->setTemplates({stored(QStringLiteral("t-1"), 3, QStringLiteral("Резюме")),
                            stored(QStringLiteral("t-2"), 1, QStringLiteral("Риски"), false)});
    m_clock = std::make_unique<FakeClock>();
    m_provider = std::make_unique<FakeLoginOperations>();
    m_login = std::make_unique<CRMLogin>(m_provider->operations(), *m_clock);
    // The client is given the scripted server's own certificate authorities, without which it
    // would have no ground to accept that server's certificate.
    m_view = std::make_unique<TemplateAdminView>(
        m_login.get(), AnalysisAPI::serverOptions(ScriptedHttpsServer::authorities()));
}

void TestTemplateAdminView::cleanup() {
    m_server->release(); // nothing may hold the peer's thread when it stops
    // The view goes before the login it points to. A request may still be running then, so the
    // pool is drained next, and the events its jobs posted are processed while the server and the
    // login still exist.
    m_view.reset();
    CRM_TRY_COMPARE(BackgroundTasks::pool()->activeThreadCount(), 0);
    QCoreApplication::processEvents();
    m_server.reset();
    m_login.reset();
    deliver();
}

// Starts a login and completes it at once through the fake provider. The group list is what
// separates an administrator from an employee. The letter given to makeSession() marks the token:
// "a" later shows up as "Bearer access-a" in the request header.
void TestTemplateAdminView::signIn(bool administrator, bool withAddress) {
    const QStringList groups = {administrator ? QStringLiteral("corvane_crm_admin")
                                              : QStringLiteral("corvane_crm_employee")};
    AuthentikLogin::Session session =
        makeSession(m_clock->now(), 3600, 60, QStringLiteral("a"), groups);
    if (withAddress)
        session.analysisAPI = m_server->api();
    m_login->signIn();
    // The last entry is the attempt the line above has just started, so the two calls cannot
    // change places.
    m_provider->signIns.back()->succeed(session);
    deliver();
}

// Signs in as an administrator and shows the window, which by itself starts the load. A failed
// check in here leaves only this helper, and the calling test goes on.
void TestTemplateAdminView::openWindow() {
    signIn();
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    settle();
    QVERIFY(m_view->model()->loaded());
}

// Collected anew at each call, since a load can change the rows. The search follows the object
// tree, not the screen, so the buttons are sorted by vertical position: index 0 is the top row,
// provided the layout has been done.
QList<QPushButton *> TestTemplateAdminView::rows() const {
    QList<QPushButton *> found;
    for (QPushButton *candidate : m_view->findChildren<QPushButton *>(QStringLiteral("row")))
        found.append(candidate);
    std::sort(found.begin(), found.end(),
              [](QPushButton *a, QPushButton *b) { return a->y() < b->y(); });
    return found;
}

// Matches the id the view keeps on each button as a dynamic property. Null means no such row, so a
// test that clicks the result at once has to name a listed template.
QPushButton *TestTemplateAdminView::row(const QString &id) const {
    for (QPushButton *candidate : rows()) {
        if (candidate->property("templateId").toString() == id)
            return candidate;
    }
    return nullptr;
}

// Bodies in the order of the server's log, including saves that were answered with an error. Tests
// that read the first one rely on having saved once since init().
QList<QByteArray> TestTemplateAdminView::posts() const {
    QList<QByteArray> bodies;
    for (const Request &request : m_server->requests()) {
        if (request.method == "POST")
            bodies.append(request.body);
    }
    return bodies;
}

void TestTemplateAdminView::openingLoadsTheFirstTemplate() {
    signIn();
    // Must come before the window is shown, because showing it starts the load and an answer could
    // otherwise arrive before the busy state is checked.
    m_server->hold();
    m_view->show();
    // No events are processed in between, so the model has to become busy within show() itself.
    QVERIFY(m_view->model()->busy());
    QVERIFY(!m_view->model()->loaded());
    QVERIFY(m_view->findChild<QProgressBar *>(QStringLiteral("spinner"))->isVisible());
    QVERIFY(!m_view->findChild<QWidget *>(QStringLiteral("editor"))->isVisible());
    QVERIFY(!button(QStringLiteral("close"))->isEnabled());
    QVERIFY(rows().isEmpty());
    m_server->release();
    settle();

    QVERIFY(m_view->model()->loaded());
    QCOMPARE(m_view->model()->draft(), stored(QStringLiteral("t-1"), 3, QStringLiteral("Резюме")));
    // Equal copies mean nothing is edited yet; the save and reset checks below depend on that.
    QCOMPARE(m_view->model()->original(), m_view->model()->draft());
    // The model also keeps the sections as editor text, one per line.
    QCOMPARE(m_view->model()->sections(), QStringLiteral("Итоги\nРиски"));
    QVERIFY(!m_view->findChild<QProgressBar *>(QStringLiteral("spinner"))->isVisible());
    QVERIFY(m_view->findChild<QWidget *>(QStringLiteral("editor"))->isVisible());
    QCOMPARE(m_view->findChild<QLineEdit *>(QStringLiteral("templateTitle"))->text(),
             QStringLiteral("Резюме"));
    QCOMPARE(m_view->findChild<QPlainTextEdit *>(QStringLiteral("prompt"))->toPlainText(),
             QStringLiteral("Промпт Резюме"));
    QVERIFY(m_view->findChild<QCheckBox *>(QStringLiteral("enabled"))->isChecked());

    const QList<QPushButton *> shown = rows();
    QCOMPARE(shown.size(), 2);
    const auto captionOf = [](QPushButton *r) {
        return r->findChild<QLabel *>(QStringLiteral("rowCaption"))->text();
    };
    const auto titleOf = [](QPushButton *r) {
        return r->findChild<QLabel *>(QStringLiteral("rowTitle"));
    };
    QCOMPARE(titleOf(shown[0])->text(), QStringLiteral("Резюме"));
    QCOMPARE(captionOf(shown[0]), QStringLiteral("Версия 3"));
    QCOMPARE(titleOf(shown[1])->text(), QStringLiteral("Риски"));
    QCOMPARE(captionOf(shown[1]), QStringLiteral("Отключён · версия 1"));
    // The open template's title is heavier than the other. Comparing the two leaves the exact
    // weights free.
    QVERIFY(titleOf(shown[0])->font().weight() > titleOf(shown[1])->font().weight());

    QVERIFY(!button(QStringLiteral("reset"))->isVisible());
    QVERIFY(!button(QStringLiteral("save"))->isEnabled());
    QVERIFY(button(QStringLiteral("reload"))->isEnabled());
    QVERIFY(button(QStringLiteral("add"))->isEnabled());
    QVERIFY(!statusLabel()->isVisible());

    const QList<Request> sent = m_server->requests();
    // One request for the list and one for its first entry. The second template is not fetched
    // until someone opens it.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].target, listPath.toUtf8());
    QCOMPARE(sent[1].target, (listPath + QStringLiteral("/t-1")).toUtf8());
    QCOMPARE(sent[1].header("Authorization"), QByteArray("Bearer access-a"));
}

void TestTemplateAdminView::emptyListStartsBlank() {
    m_server->setTemplates({});
    openWindow();
    QVERIFY(m_view->model()->entries().isEmpty());
    // With nothing to open, the window starts a new template, and the default sections belong to
    // the blank draft, so they do not count as an edit.
    QCOMPARE(m_view->model()->draft(), TemplateDraft::blank());
    QCOMPARE(m_view->model()->sections(), QStringLiteral("Итог встречи\nРешения\nСледующие шаги"));
    QVERIFY(button(QStringLiteral("add"))->isEnabled());
    QVERIFY(!button(QStringLiteral("save"))->isEnabled());

    QTest::keyClicks(m_view->findChild<QLineEdit *>(QStringLiteral("templateTitle")),
                     QStringLiteral("Weekly"));
    // A title alone is an edit but not enough to save, as the prompt is still empty. Adding and
    // reloading are locked meanwhile because either would replace the draft.
    QVERIFY(m_view->model()->hasUnsavedChanges());
    QVERIFY(!button(QStringLiteral("save"))->isEnabled());
    QVERIFY(button(QStringLiteral("reset"))->isVisible());
    QVERIFY(!button(QStringLiteral("add"))->isEnabled());
    QVERIFY(!button(QStringLiteral("reload"))->isEnabled());
    QTest::keyClicks(m_view->findChild<QPlainTextEdit *>(QStringLiteral("prompt")),
                     QStringLiteral("Brief"));
    QVERIFY(button(QStringLiteral("save"))->isEnabled());

    button(QStringLiteral("reset"))->click();
    QCOMPARE(m_view->model()->draft(), TemplateDraft::blank());
    QVERIFY(!m_view->model()->hasUnsavedChanges());
    // The model's draft was compared above; this shows that the reset reaches the input field as
    // well.
    QCOMPARE(m_view->findChild<QLineEdit *>(QStringLiteral("templateTitle"))->text(), QString());
}

// Two ways to lack the right: no session at all, and a session whose groups do not include the
// administrators.
void TestTemplateAdminView::nothingWithoutAnAdministrator_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("administrator");
    QTest::newRow("signed out") << false << false;
    QTest::newRow("employee") << true << false;
}

void TestTemplateAdminView::nothingWithoutAnAdministrator() {
    QFETCH(bool, signedIn);
    QFETCH(bool, administrator);
    if (signedIn)
        signIn(administrator);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // The model is called directly because the buttons are disabled. This way the test shows that
    // the model itself refuses to load, select and save, not just that the window offers no way to
    // ask.
    m_view->model()->reload();
    m_view->model()->select(QStringLiteral("t-1"));
    m_view->findChild<QLineEdit *>(QStringLiteral("templateTitle"))->setText(QStringLiteral("X"));
    m_view->model()->save();
    QCoreApplication::processEvents();

    QVERIFY(!m_view->model()->busy());
    QVERIFY(!m_view->model()->loaded());
    // The strongest check here: nothing reached the server, although the address in the employee's
    // session was valid.
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(!m_view->model()->status());
    QVERIFY(!m_view->findChild<QWidget *>(QStringLiteral("editor"))->isVisible());
    QVERIFY(rows().isEmpty());
    for (const QString &name :
         {QStringLiteral("reload"), QStringLiteral("add"), QStringLiteral("save")})
        QVERIFY2(!button(name)->isEnabled(), qPrintable(name));
    QVERIFY(!m_view->findChild<QScrollArea *>(QStringLiteral("list"))->isEnabled());
    QVERIFY(button(QStringLiteral("close"))->isEnabled());
}

void TestTemplateAdminView::reloadReopensTheOpenTemplate_data() {
    QTest::addColumn<bool>("stillListed");
    QTest::addColumn<QString>("opened");
    QTest::newRow("still listed") << true << QStringLiteral("t-2");
    QTest::newRow("gone") << false << QStringLiteral("t-0");
}

void TestTemplateAdminView::reloadReopensTheOpenTemplate() {
    QFETCH(bool, stillListed);
    QFETCH(QString, opened);
    openWindow();
    row(QStringLiteral("t-2"))->click();
    settle();
    QCOMPARE(m_view->model()->draft().id, QStringLiteral("t-2"));

    // "t-0" is put first so that falling back to the first entry can be told from reopening "t-1",
    // the template opened at the start. When "t-2" is still listed it is last, so finding it there
    // means it was looked up by id.
    QList<TemplateDraft> now = {stored(QStringLiteral("t-0"), 9, QStringLiteral("Новый")),
                                stored(QStringLiteral("t-1"), 3, QStringLiteral("Резюме"))};
    if (stillListed)
        now.append(stored(QStringLiteral("t-2"), 5, QStringLiteral("Риски 2")));
    m_server->setTemplates(now);
    button(QStringLiteral("reload"))->click();
    settle();
    QCOMPARE(m_view->model()->draft().id, opened);
    QCOMPARE(m_view->model()->entries().size(), now.size());
    QCOMPARE(m_view->model()->entries().first().id, QStringLiteral("t-0"));
    QCOMPARE(rows().size(), now.size());
}

void TestTemplateAdminView::failedLoadKeepsTheList() {
    // The list request passes through to the store and only the template after it fails, so the
    // load breaks halfway.
    m_server->setOverride([](const Request &request) -> std::optional<Reply> {
        if (request.path() == listPath + QStringLiteral("/t-1"))
            return Reply::json(R"({"error":"Сервер занят."})", 503);
        return std::nullopt;
    });
    signIn();
    m_view->show();
    settle();
    QVERIFY(!m_view->model()->loaded());
    // The list did arrive but is not shown: a first load counts only when its first template has
    // come too.
    QVERIFY(m_view->model()->entries().isEmpty());
    QVERIFY(rows().isEmpty());
    QCOMPARE(m_view->model()->status(), QStringLiteral("Сервер занят."));
    QVERIFY(m_view->model()->failed());
    QVERIFY(statusLabel()->isVisible());
    // The colour is checked because the same label also carries the success message after a save.
    QCOMPARE(statusLabel()->palette().color(QPalette::WindowText), Accent::red());
    QVERIFY(!m_view->findChild<QWidget *>(QStringLiteral("editor"))->isVisible());
    QVERIFY(button(QStringLiteral("reload"))->isEnabled());

    m_server->setOverride({});
    button(QStringLiteral("reload"))->click();
    settle();
    QVERIFY(m_view->model()->loaded());
    QVERIFY(!m_view->model()->status());
    QCOMPARE(m_view->model()->entries().size(), 2);

    // A later failure shows itself but hides nothing.
    m_server->setOverride([](const Request &) -> std::optional<Reply> {
        // The status is 200, so this failure comes from reading the body. The text shown is
        // therefore the client's own and not one sent by the server.
        return Reply::withBody(200, "not json", "text/plain");
    });
    button(QStringLiteral("reload"))->click();
    settle();
    QCOMPARE(m_view->model()->status(),
             QStringLiteral("Не удалось прочитать данные, так как они имеют неверный формат."));
    QVERIFY(m_view->model()->loaded());
    QCOMPARE(m_view->model()->entries().size(), 2);
    QVERIFY(m_view->findChild<QWidget *>(QStringLiteral("editor"))->isVisible());
}

void TestTemplateAdminView::selectingRows() {
    openWindow();
    // Counts the requests of the first load, so the checks below can speak of additional ones.
    const qsizetype before = m_server->requests().size();
    row(QStringLiteral("t-1"))->click(); // the open one
    QCoreApplication::processEvents();
    QVERIFY(!m_view->model()->busy());
    QCOMPARE(m_server->requests().size(), before);

    m_server->hold();
    row(QStringLiteral("t-2"))->click();
    QVERIFY(m_view->model()->busy());
    QVERIFY(!m_view->findChild<QScrollArea *>(QStringLiteral("list"))->isEnabled());
    QVERIFY(!m_view->findChild<QWidget *>(QStringLiteral("editor"))->isEnabled());
    // Called on the model because the list is disabled. The request count after the release, just
    // one more than before, proves that this call was dropped and not queued.
    m_view->model()->select(QStringLiteral("t-1")); // ignored while busy
    m_server->release();
    settle();
    QCOMPARE(m_view->model()->draft().id, QStringLiteral("t-2"));
    QCOMPARE(m_server->requests().size(), before + 1);
    QVERIFY(
        row(QStringLiteral("t-2"))->findChild<QLabel *>(QStringLiteral("rowTitle"))->font().bold());

    // Unsaved edits lock the list.
    m_view->findChild<QCheckBox *>(QStringLiteral("enabled"))->click();
    // "t-2" is stored as disabled, so the click turned it on. One changed flag is enough to lock
    // the list.
    QVERIFY(m_view->model()->hasUnsavedChanges());
    QVERIFY(!m_view->findChild<QScrollArea *>(QStringLiteral("list"))->isEnabled());
    // The model refuses this too, not just the disabled list: it does not become busy and the
    // draft stays.
    m_view->model()->select(QStringLiteral("t-1"));
    QVERIFY(!m_view->model()->busy());
    QCOMPARE(m_view->model()->draft().id, QStringLiteral("t-2"));

    // A failed load keeps the open template.
    button(QStringLiteral("reset"))->click();
    m_server->setOverride([](const Request &) -> std::optional<Reply> {
        return Reply::json(R"({"error":"Нет доступа."})", 403);
    });
    row(QStringLiteral("t-1"))->click();
    settle();
    // The row of "t-1" was clicked, but the draft changes only once the new template has arrived,
    // so after the refusal "t-2" is still open.
    QCOMPARE(m_view->model()->draft().id, QStringLiteral("t-2"));
    QCOMPARE(m_view->model()->status(), QStringLiteral("Нет доступа."));
}

// The expected target is compared byte for byte as the server received it. A slash inside an id
// has to arrive as %2F, since a bare one would start another path segment: "a/b" becomes "a%2Fb".
void TestTemplateAdminView::templateIdIsOneSegment_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("target"); // empty: refused before any request

    QTest::newRow("plain") << "t-1" << QByteArray("/api/v1/admin/templates/t-1");
    QTest::newRow("climbing to the root")
        << "../../../../etc/passwd"
        << QByteArray("/api/v1/admin/templates/..%2F..%2F..%2F..%2Fetc%2Fpasswd");
    QTest::newRow("climbing to another endpoint")
        << "../../analyze" << QByteArray("/api/v1/admin/templates/..%2F..%2Fanalyze");
    QTest::newRow("slash") << "a/b" << QByteArray("/api/v1/admin/templates/a%2Fb");
    QTest::newRow("backslash") << "..\\.." << QByteArray("/api/v1/admin/templates/..%5C..");
    QTest::newRow("query and fragment")
        << "a?b#c" << QByteArray("/api/v1/admin/templates/a%3Fb%23c");
    // The percent sign is itself encoded as %25, so the server decodes the segment back to the
    // text "%2e%2e" and not to two dots.
    QTest::newRow("encoded dots stay text")
        << "%2e%2e" << QByteArray("/api/v1/admin/templates/%252e%252e");
    // Three dots are an ordinary name. One or two dots alone are path steps in a URL, and
    // percent-encoding leaves dots as they are, so the last two rows must be refused instead of
    // encoded.
    QTest::newRow("three dots") << "..." << QByteArray("/api/v1/admin/templates/...");
    // Each of the six letters takes two bytes in UTF-8, which gives twelve escapes.
    QTest::newRow("Cyrillic")
        << "шаблон" << QByteArray("/api/v1/admin/templates/%D1%88%D0%B0%D0%B1%D0%BB%D0%BE%D0%BD");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("dot") << "." << QByteArray();
    QTest::newRow("two dots") << ".." << QByteArray();
}

// The id the server gave names one template below the list, never another place on the server.
void TestTemplateAdminView::templateIdIsOneSegment() {
    // Calls the client directly and waits for it on this thread; the window is never shown. The
    // server can answer meanwhile because it has its own thread.
    QFETCH(QString, id);
    QFETCH(QByteArray, target);
    AuthentikLogin::Session session = makeSession(m_clock->now(), 3600, 60, QStringLiteral("a"));
    session.analysisAPI = m_server->api();
    const auto http = AnalysisAPI::session({ScriptedHttpsServer::authorities()});
    // Most of these ids are not in the store and are answered with 404, which also throws. The
    // text is therefore compared only in the rows that expect no request; the others look at what
    // was sent.
    QString failure;
    try {
        TemplateAdminClient::requestTemplate(id, session, *http);
    } catch (const LocalizedError &error) {
        failure = error.localizedDescription();
    }
    const QList<Request> sent = m_server->requests();
    // The refusal has the same text as a malformed reply, because ids come from the server's list.
    if (target.isEmpty()) {
        QCOMPARE(failure, QStringLiteral("Сервер анализа вернул неверный ответ."));
        QVERIFY(sent.isEmpty());
        return;
    }
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().target, target);
    QCOMPARE(sent.first().method, QByteArray("GET"));
}

// A list whose first template has an id that names no template: the window says the reply is
// wrong and asks for nothing more.
void TestTemplateAdminView::refusedIdSendsNothing() {
    // The list itself is valid and loads; it is the step from its first entry to that template
    // that has to stop.
    m_server->setTemplates({stored(QStringLiteral(".."), 1, QStringLiteral("Наверх"))});
    signIn();
    m_view->show();
    settle();
    QVERIFY(!m_view->model()->loaded());
    QCOMPARE(m_view->model()->status(), QStringLiteral("Сервер анализа вернул неверный ответ."));
    QVERIFY(m_view->model()->failed());
    const QList<Request> sent = m_server->requests();
    // The one request is the list. No second one was tried with a changed or shortened id.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().target, listPath.toUtf8());

    // One with a slash in it opens as itself.
    m_server->setTemplates({stored(QStringLiteral("отдел/шаблон"), 2, QStringLiteral("Отдел"))});
    button(QStringLiteral("reload"))->click();
    settle();
    QVERIFY(m_view->model()->loaded());
    QCOMPARE(m_view->model()->draft().id, QStringLiteral("отдел/шаблон"));
}

// Lines are trimmed and blank ones dropped before the comparison. In the first row that leaves
// "Итоги" and "Риски", the stored sections, so nothing was edited. The order counts, so swapping
// the two is an edit.
void TestTemplateAdminView::sectionsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("only blank lines and spaces added")
        << QStringLiteral("\n  Итоги  \n\n\tРиски\n\n") << false << QStringList();
    QTest::newRow("word between spaces, empty line, word with CR LF")
        << QStringLiteral(" Итоги \n\nВыводы\r\n") << true << QStringList{"Итоги", "Выводы"};
    QTest::newRow("order changed")
        << QStringLiteral("Риски\nИтоги") << true << QStringList{"Риски", "Итоги"};
}

void TestTemplateAdminView::sectionsText() {
    QFETCH(QString, text);
    QFETCH(bool, unsaved);
    QFETCH(QStringList, sent);
    openWindow();
    sectionsEdit()->setPlainText(text);
    // Both the edit state and the save button follow the cleaned list, not the raw text in the
    // field.
    QCOMPARE(m_view->model()->hasUnsavedChanges(), unsaved);
    QCOMPARE(button(QStringLiteral("save"))->isEnabled(), unsaved);
    if (!unsaved)
        return;
    button(QStringLiteral("save"))->click();
    settle();
    QCOMPARE(posts().size(), 1);
    const TemplateDraft body =
        TemplateDraft::decode(JsonReader(JsonReader::parseObject(posts().first())));
    QCOMPARE(body.sections, sent);
    QCOMPARE(body.id, QStringLiteral("t-1"));
    // The client sends the version it loaded, unraised; giving the next number is the server's
    // part.
    QCOMPARE(body.version, 3);
    QCOMPARE(m_view->model()->draft().sections, sent);
    // After the save the text is rebuilt from the list: " Итоги \n\nВыводы\r\n" becomes
    // "Итоги\nВыводы", without the blanks that were typed.
    QCOMPARE(m_view->model()->sections(), sent.join(u'\n'));
}

// Each row pairs a stored list with what the editor's rules make of it. In the row with line
// breaks two entries become three, because the editor treats every line as a section.
void TestTemplateAdminView::storedSectionsInAnyFormOpenUnchanged_data() {
    QTest::addColumn<QStringList>("storedSections");
    QTest::addColumn<QStringList>("edited"); // what the editor makes of them
    QTest::newRow("blank entry") << QStringList{"Итоги", "", "Риски"}
                                 << QStringList{"Итоги", "Риски"};
    QTest::newRow("spaces around a line")
        << QStringList{"  Итоги ", "\tРиски"} << QStringList{"Итоги", "Риски"};
    QTest::newRow("line break inside an entry")
        << QStringList{"Итоги\nРиски", "Шаги\r\n"} << QStringList{"Итоги", "Риски", "Шаги"};
    QTest::newRow("no sections at all") << QStringList{} << QStringList{};
}

// A stored template whose sections the editor writes differently is not an edit by itself: the
// list and "Обновить" stay usable, and after an edit "Сбросить правки" ends it.
void TestTemplateAdminView::storedSectionsInAnyFormOpenUnchanged() {
    QFETCH(QStringList, storedSections);
    QFETCH(QStringList, edited);
    TemplateDraft odd = stored(QStringLiteral("t-1"), 3, QStringLiteral("Резюме"));
    odd.sections = storedSections;
    m_server->setTemplates({odd, stored(QStringLiteral("t-2"), 1, QStringLiteral("Риски"))});
    openWindow();
    // Opening must not tidy the stored list: the draft equals what the server sent, odd entries
    // included. Otherwise it would differ from the original and count as edited.
    QCOMPARE(m_view->model()->draft(), odd);
    QVERIFY(!m_view->model()->hasUnsavedChanges());
    QVERIFY(button(QStringLiteral("reload"))->isEnabled());
    QVERIFY(button(QStringLiteral("add"))->isEnabled());
    QVERIFY(m_view->findChild<QScrollArea *>(QStringLiteral("list"))->isEnabled());
    QVERIFY(!button(QStringLiteral("reset"))->isVisible());
    QVERIFY(!button(QStringLiteral("save"))->isEnabled());

    // This pointer is used again after two more templates have been opened, so the test relies on
    // the editor keeping its fields and just refilling them.
    auto *title = m_view->findChild<QLineEdit *>(QStringLiteral("templateTitle"));
    title->setText(QStringLiteral("Резюме 2"));
    QVERIFY(m_view->model()->hasUnsavedChanges());
    button(QStringLiteral("reset"))->click();
    QVERIFY(!m_view->model()->hasUnsavedChanges());
    QVERIFY(button(QStringLiteral("reload"))->isEnabled());

    // Another template opens from the list; an edit saves the sections as the editor holds them.
    row(QStringLiteral("t-2"))->click();
    settle();
    QCOMPARE(m_view->model()->draft().id, QStringLiteral("t-2"));
    row(QStringLiteral("t-1"))->click();
    settle();
    title->setText(QStringLiteral("Резюме 2"));
    button(QStringLiteral("save"))->click();
    settle();
    const TemplateDraft body =
        TemplateDraft::decode(JsonReader(JsonReader::parseObject(posts().first())));
    // Only the title was changed, yet the sections go out in the editor's form. The stored form
    // lasts until the first save of any edit.
    QCOMPARE(body.sections, edited);
}

void TestTemplateAdminView::fixedLayoutSavesItsSections() {
    // The last argument marks the layout as fixed. The sections are then shown as one label joined
    // with commas, and the text field is hidden.
    m_server->setTemplates(
        {stored(QStringLiteral("t-1"), 3, QStringLiteral("Встроенный"), true, true)});
    openWindow();
    QVERIFY(!sectionsEdit()->isVisible());
    QLabel *fixed = m_view->findChild<QLabel *>(QStringLiteral("fixedSections"));
    QVERIFY(fixed->isVisible());
    QCOMPARE(fixed->text(), QStringLiteral("Итоги, Риски"));

    sectionsEdit()->setPlainText(QStringLiteral("Другое")); // hidden text is ignored
    QVERIFY(!m_view->model()->hasUnsavedChanges());
    m_view->findChild<QLineEdit *>(QStringLiteral("templateTitle"))
        ->setText(QStringLiteral("Встроенный 2"));
    button(QStringLiteral("save"))->click();
    settle();
    const TemplateDraft body =
        TemplateDraft::decode(JsonReader(JsonReader::parseObject(posts().first())));
    // The sections come from the stored template and not from the hidden field, which holds
    // "Другое" at this point.
    QCOMPARE(body.sections, (QStringList{"Итоги", "Риски"}));
    QCOMPARE(body.fixed_layout, true);
}

// A title or prompt of nothing but white space counts as empty. Around real text the white space
// is kept and sent as typed, unlike in the sections, where each line is trimmed.
void TestTemplateAdminView::saveEnabling_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("title of spaces") << QStringLiteral("   ") << QStringLiteral("P") << false;
    QTest::newRow("prompt of line breaks")
        << QStringLiteral("T") << QStringLiteral("\n\n ") << false;
    QTest::newRow("surrounding spaces kept")
        << QStringLiteral("  Т  ") << QStringLiteral(" П\n") << true;
}

void TestTemplateAdminView::saveEnabling() {
    QFETCH(QString, title);
    QFETCH(QString, prompt);
    QFETCH(bool, enabled);
    openWindow();
    m_view->findChild<QLineEdit *>(QStringLiteral("templateTitle"))->setText(title);
    m_view->findChild<QPlainTextEdit *>(QStringLiteral("prompt"))->setPlainText(prompt);
    // Every row is an edit, so a disabled save button in the next check can only be due to the
    // blank text.
    QVERIFY(m_view->model()->hasUnsavedChanges());
    QCOMPARE(button(QStringLiteral("save"))->isEnabled(), enabled);
    if (!enabled)
        return;
    button(QStringLiteral("save"))->click();
    settle();
    const TemplateDraft body =
        TemplateDraft::decode(JsonReader(JsonReader::parseObject(posts().first())));
    QCOMPARE(body.title, title);
    QCOMPARE(body.prompt, prompt);
}

// The test switches the template off before saving, hence "Отключён" in the changed row. The
// existing template goes from version 3 to 4 in its place, and a new one starts at version 1 at
// the end.
void TestTemplateAdminView::savingUpdatesTheList_data() {
    QTest::addColumn<bool>("newTemplate");
    QTest::addColumn<bool>("replyHasIdentity");
    QTest::addColumn<QStringList>("captions");

    QTest::newRow("new template appended")
        << true << true << QStringList{"Версия 3", "Отключён · версия 1", "Отключён · версия 1"};
    QTest::newRow("existing template updated in place")
        << false << true << QStringList{"Отключён · версия 4", "Отключён · версия 1"};
    QTest::newRow("reply without identity leaves the list")
        << false << false << QStringList{"Версия 3", "Отключён · версия 1"};
}

void TestTemplateAdminView::savingUpdatesTheList() {
    QFETCH(bool, newTemplate);
    QFETCH(bool, replyHasIdentity);
    QFETCH(QStringList, captions);
    openWindow();
    if (!replyHasIdentity) {
        m_server->setOverride([](const Request &request) -> std::optional<Reply> {
            if (request.method != "POST")
                return std::nullopt;
            // Echoes the saved draft without its version and with another title. The id may still
            // be there, but without a version there is nothing to put in the list; the new title
            // shows whether the draft was taken from the reply.
            TemplateDraft reply =
                TemplateDraft::decode(JsonReader(JsonReader::parseObject(request.body)));
            reply.version.reset();
            reply.title = QStringLiteral("Как сохранил сервер");
            return Reply::json(entryJson(reply));
        });
    }
    if (newTemplate) {
        button(QStringLiteral("add"))->click();
        QVERIFY(m_view->model()->draft() == TemplateDraft::blank());
        // A new template has no row yet, so none may be marked as open.
        for (QPushButton *r : rows())
            QVERIFY(!r->findChild<QLabel *>(QStringLiteral("rowTitle"))->font().bold());
        m_view->findChild<QLineEdit *>(QStringLiteral("templateTitle"))
            ->setText(QStringLiteral("Новый"));
        m_view->findChild<QPlainTextEdit *>(QStringLiteral("prompt"))
            ->setPlainText(QStringLiteral("Кратко"));
    }
    // Toggling the switch alone is an edit, and it travels as "enabled".
    m_view->findChild<QCheckBox *>(QStringLiteral("enabled"))->click();
    // Both the first template and a blank one start enabled, so the click turns the flag off in
    // every row.
    QVERIFY(m_view->model()->hasUnsavedChanges());
    button(QStringLiteral("save"))->click();
    settle();

    // Read as plain JSON and not decoded into a draft, so that an absent key can be told from an
    // empty value.
    const QJsonObject sent = JsonReader::parseObject(posts().first());
    QCOMPARE(sent.value(QStringLiteral("enabled")), QJsonValue(false));
    // A new template is sent without either key, and an existing one with both.
    QCOMPARE(sent.contains(QStringLiteral("id")), !newTemplate);
    QCOMPARE(sent.contains(QStringLiteral("version")), !newTemplate);

    QCOMPARE(m_view->model()->status(), TemplateAdminModel::savedMessage);
    QVERIFY(!m_view->model()->failed());
    // The saved draft has become the new original, which is also why the reset button is gone.
    QVERIFY(!m_view->model()->hasUnsavedChanges());
    QVERIFY(!button(QStringLiteral("reset"))->isVisible());
    QStringList shown;
    for (QPushButton *r : rows())
        shown.append(r->findChild<QLabel *>(QStringLiteral("rowCaption"))->text());
    QCOMPARE(shown, captions);
    if (!replyHasIdentity) {
        // The window goes on with the server's reply, even where it differs from what was typed or
        // lacks a version.
        QCOMPARE(m_view->model()->draft().title, QStringLiteral("Как сохранил сервер"));
        QCOMPARE(m_view->model()->draft().version, std::nullopt);
        return;
    }
    // The fake server numbers a new template by the stored count plus one, here 2 + 1.
    const QString id = newTemplate ? QStringLiteral("new-3") : QStringLiteral("t-1");
    QCOMPARE(m_view->model()->draft().id, id);
    QVERIFY(row(id)->findChild<QLabel *>(QStringLiteral("rowTitle"))->font().bold());
}

void TestTemplateAdminView::failedSaveKeepsTheEdits() {
    openWindow();
    // Refuses saves only. The refused draft never reaches the store, so the server's version stays
    // at 3.
    m_server->setOverride([](const Request &request) -> std::optional<Reply> {
        if (request.method == "POST")
            return Reply::json(R"({"error":"Версия устарела."})", 409);
        return std::nullopt;
    });
    m_view->findChild<QLineEdit *>(QStringLiteral("templateTitle"))
        ->setText(QStringLiteral("Правка"));
    sectionsEdit()->setPlainText(QStringLiteral("Один"));
    button(QStringLiteral("save"))->click();
    // The click makes the model busy before any event is processed, so the locked buttons can be
    // checked without holding the server.
    QVERIFY(m_view->model()->busy());
    QVERIFY(!button(QStringLiteral("save"))->isEnabled());
    QVERIFY(!button(QStringLiteral("reset"))->isEnabled());
    settle();

    QCOMPARE(m_view->model()->status(), QStringLiteral("Версия устарела."));
    QVERIFY(m_view->model()->failed());
    QCOMPARE(statusLabel()->palette().color(QPalette::WindowText), Accent::red());
    QCOMPARE(m_view->model()->draft().title, QStringLiteral("Правка"));
    QCOMPARE(m_view->model()->sections(), QStringLiteral("Один"));
    // The original still has the old title, so the draft remains an edit and can be saved again or
    // reset.
    QCOMPARE(m_view->model()->original().title, QStringLiteral("Резюме"));
    QVERIFY(button(QStringLiteral("reset"))->isVisible());
    QVERIFY(button(QStringLiteral("save"))->isEnabled());
    QCOMPARE(m_view->model()->entries().first().title, QStringLiteral("Резюме"));

    // A retry that succeeds goes on with what the server stored.
    m_server->setOverride({});
    button(QStringLiteral("save"))->click();
    settle();
    QCOMPARE(m_view->model()->status(), TemplateAdminModel::savedMessage);
    // 3 + 1: the refused attempt did not count.
    QCOMPARE(m_view->model()->draft().version, 4);
    QCOMPARE(m_view->model()->entries().first().title, QStringLiteral("Правка"));
}

// The choice is the exact text of the button to press in the confirmation.
void TestTemplateAdminView::closing_data() {
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QString>("choice"); // in the confirmation
    QTest::addColumn<bool>("closed");

    QTest::newRow("no edits: closes at once") << false << QString() << true;
    QTest::newRow("edits: continue editing")
        << true << QStringLiteral("Продолжить редактирование") << false;
    QTest::newRow("edits: close without saving")
        << true << QStringLiteral("Закрыть без сохранения") << true;
}

void TestTemplateAdminView::closing() {
    QFETCH(bool, edited);
    QFETCH(QString, choice);
    QFETCH(bool, closed);
    openWindow();
    if (edited)
        m_view->findChild<QLineEdit *>(QStringLiteral("templateTitle"))
            ->setText(QStringLiteral("Правка"));

    // The window's own close control never throws edits away.
    m_view->close();
    // One check for both cases: with edits close() is refused and the window stays, without them
    // it hides at once.
    QCOMPARE(m_view->isVisible(), edited);
    if (!edited)
        return;

    // Escape is the way that asks. The model holds the open question as a flag, and the message
    // box is found as a child of the window.
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    QVERIFY(m_view->model()->confirmClose());
    QMessageBox *box = m_view->findChild<QMessageBox *>(QStringLiteral("confirmClose"));
    QVERIFY(box);
    // The flag is set at once, but the box may appear a little later, so this waits.
    CRM_TRY_VERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Закрыть без сохранения правок?"));
    QPushButton *chosen = nullptr;
    // The button is found by its text, so a changed caption fails the check below instead of
    // pressing another one.
    for (QAbstractButton *candidate : box->buttons()) {
        if (candidate->text() == choice)
            chosen = qobject_cast<QPushButton *>(candidate);
    }
    QVERIFY(chosen);
    chosen->click();
    // The flag drops once the answer has been handled, and only then is the window's state final.
    CRM_TRY_VERIFY(!m_view->model()->confirmClose());
    QCOMPARE(m_view->isVisible(), !closed);
    if (!closed)
        QCOMPARE(m_view->model()->draft().title, QStringLiteral("Правка"));
}

void TestTemplateAdminView::windowGoneDuringRequest() {
    signIn();
    m_server->hold();
    m_view->show();
    QVERIFY(m_view->model()->busy());
    QVERIFY(!button(QStringLiteral("close"))->isEnabled());
    m_view->close(); // refused while a request runs
    QVERIFY(m_view->isVisible());
    // The window is destroyed while its request still waits at the server. The answer is let go
    // afterwards, so the job is certain to finish with no window left to receive it.
    m_view.reset();
    m_server->release();
    CRM_TRY_COMPARE(BackgroundTasks::pool()->activeThreadCount(), 0);
    // Handles whatever the finished job posted to this thread. There is no value to compare: the
    // test passes if handling a result for the destroyed window does not crash.
    QCoreApplication::processEvents();
}

QTEST_MAIN(TestTemplateAdminView)
#include "tst_templateadminview.moc"
