// The assembled library window at scale: a generated library (as library_bench makes it, plus
// one meeting with a 20,000-line transcript and one with 100,000 lines), the real LibraryView
// over the real LibraryModel with a signed-in user, offscreen at 1120×700. A 1 ms timer records
// the longest gap between two turns of the event loop (the longest main-thread block) while the
// user does one thing after another: opens the library, refreshes it unchanged and after another
// program added, changed and removed a meeting, selects the long transcripts, runs a job (start,
// one progress report, end), renames a meeting, changes a date, moves a meeting to a group,
// deletes one, switches to a group and back and to a period and back, scrolls the list from end
// to end, resizes the window, moves the caret and selects with keys in the 100,000-line
// transcript, and opens, scrolls, resizes and closes a 2 MB report; last, it does nothing for
// five seconds, which shows the machine's own pauses.
//
// Each block is given as wall-clock time and as the main thread's own processor time, which
// other programs on a busy machine do not stretch. Peak memory per meeting: the growth of the
// peak resident set from before the opening until after the refreshes, over the meetings.
//
// Each size's library is generated once (writing and removing some hundred thousand folders
// takes longer than the runs) and every run works in a process of its own (so memory figures do
// not mix) on that library, several times (WINDOW_BENCH_RUNS, default and least 5). Each phase
// gives the median of its runs, which a block of the window's own that comes one run in three
// raises and a pause of the machine in one run does not, and the worst of them; memory is the
// median. With WINDOW_BENCH_EVENTS set, each run also names the slowest event of each phase and
// what its longest block was made of (the events in it and the time outside any event), and
// each phase gives its slowest single event over all runs: the window's own longest step, apart
// from a pause of the machine between two events.
//
// One line per phase and size. Last line: "ratio N", the worst median block (wall clock) at the
// largest size (300,000 meetings by default) over 50 ms. Goal: N at most 1.
//
// Usage: window_bench [meetings...]   (default: 100000 300000; `window_bench 300000 1000000`
// measures a million as well, which takes several times as long)

#include "BlockMeter.h"
#include "GeneratedLibrary.h"
#include "ProcessMemory.h"

#include "analysis/AnalysisReport.h"
#include "controller/LibraryModel.h"
#include "platform/BackgroundTasks.h"
#include "platform/ContinuousClock.h"
#include "platform/MemoryAllocator.h"
#include "signin/CRMLogin.h"
#include "ui/library/DetailColumn.h"
#include "ui/library/LibraryView.h"
#include "ui/meeting/MeetingDetailView.h"
#include "ui/meeting/SpeakerTextView.h"
#include "ui/widgets/NameEditorView.h"
#include "ui/widgets/SheetButtons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

namespace {

constexpr int longLines = 20000;
constexpr int hugeLines = 100000;
constexpr double budgetMs = 50;

// With WINDOW_BENCH_EVENTS set, the slowest event of each phase is named (its receiver's class
// and the event's type), and the longest block is broken down into the events that ran in it
// and the time outside any event.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override {
        if (!m_tracing)
            return QApplication::notify(receiver, event);
        const qint64 start = BlockMeterDetail::monotonicNanoseconds();
        const qint64 startCpu = BlockMeterDetail::threadNanoseconds();
        ++m_depth;
        const QString what = QString::fromLatin1(receiver->metaObject()->className()) +
                             QStringLiteral(" ") + QString::number(int(event->type()));
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        if (m_depth == 0) {
            const qint64 end = BlockMeterDetail::monotonicNanoseconds();
            m_events.append({start, end, BlockMeterDetail::threadNanoseconds() - startCpu, what});
            if (end - start > m_slowest) {
                m_slowest = end - start;
                m_slowestWhat = what;
                m_slowestStart = start;
            }
        }
        return handled;
    }

    void resetSlowest() {
        m_tracing = qEnvironmentVariableIsSet("WINDOW_BENCH_EVENTS");
        m_slowest = 0;
        m_slowestWhat.clear();
        m_events.clear();
    }
    // The slowest event's time in ms; negative when events are not traced.
    double slowestMs() const { return m_tracing ? double(m_slowest) / 1e6 : -1; }
    QString slowest() const {
        // Its start on the monotonic clock, to find it in a trace of the process.
        return m_tracing ? QStringLiteral("%1 ms in %2 from %3 s")
                               .arg(m_slowest / 1e6)
                               .arg(m_slowestWhat)
                               .arg(double(m_slowestStart) / 1e9, 0, 'f', 6)
                         : QString();
    }
    // The events that ran between `start` and `end`, slowest first, and the time outside them.
    QString breakdown(qint64 start, qint64 end) const {
        if (!m_tracing)
            return {};
        QList<const Event *> inside;
        qint64 covered = 0;
        for (const Event &event : m_events)
            if (event.end > start && event.start < end) {
                inside.append(&event);
                covered += std::min(event.end, end) - std::max(event.start, start);
            }
        std::sort(inside.begin(), inside.end(), [](const Event *a, const Event *b) {
            return a->end - a->start > b->end - b->start;
        });
        QString text = QStringLiteral("%1 s + %2 ms; %3 events, %4 ms outside events:")
                           .arg(double(start) / 1e9, 0, 'f', 6)
                           .arg(double(end - start) / 1e6, 0, 'f', 1)
                           .arg(inside.size())
                           .arg(double(end - start - covered) / 1e6);
        for (qsizetype i = 0; i < std::min<qsizetype>(inside.size(), 8); ++i)
            text += QStringLiteral(" [%1 %2/%3 ms]")
                        .arg(inside[i]->what)
                        .arg(double(inside[i]->end - inside[i]->start) / 1e6, 0, 'f', 1)
                        .arg(double(inside[i]->cpu) / 1e6, 0, 'f', 1);
        return text;
    }

private:
    struct Event {
        qint64 start;
        qint64 end;
        qint64 cpu;
        QString what;
    };
    bool m_tracing = false;
    int m_depth = 0;
    qint64 m_slowest = 0;
    qint64 m_slowestStart = 0;
    QString m_slowestWhat;
    QList<Event> m_events;
};

// Turns the event loop until `done` holds (checked every millisecond) or `timeoutMs` passes.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 30 * 60 * 1000) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

// Lets deferred work (posted events, layout in steps, background results) run and be measured.
void settle(int ms = 500) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QAbstractItemView *entryList(const QWidget *root) {
    return root->findChild<QAbstractItemView *>(QStringLiteral("entries"));
}

int listedRows(const QWidget *root) {
    const QAbstractItemView *list = entryList(root);
    return list && list->model() ? list->model()->rowCount() : -1;
}

// The shown transcript text, once its document holds at least `lines` lines.
bool transcriptShown(const QWidget *root, int lines) {
    for (const SpeakerTextView *view : root->findChildren<SpeakerTextView *>())
        if (view->isVisible() && view->isShowingContent() && view->lineCount() >= lines)
            return true;
    return false;
}

// The report's Markdown view on screen, done with laying out what it shows; null without one.
QWidget *shownReport(const QWidget *root) {
    for (QWidget *widget : root->findChildren<QWidget *>())
        if (qstrcmp(widget->metaObject()->className(), "ReportMarkdownView") == 0 &&
            widget->isVisible())
            return widget;
    return nullptr;
}

bool reportSettled(const QWidget *root) {
    const QWidget *report = shownReport(root);
    if (!report)
        return false;
    const QVariant settled = report->property("settled");
    return !settled.isValid() || settled.toBool();
}

// By the model's index: the bench's own checks, made every millisecond while it waits, must not
// scan a hundred thousand meetings and count as the window's block.
std::optional<Meeting> findMeeting(const LibraryModel &model, const QUuid &id) {
    if (const Meeting *meeting = model.listing()->meeting(id))
        return *meeting;
    return std::nullopt;
}

// About 2 MB of Markdown as the analysis server writes large reports: prose with lists, quotes
// nested deep, and a table of 40,000 rows.
QString largeReport() {
    static const QStringList sentences{
        QStringLiteral("Стороны обсудили условия поставки и согласились перенести срок."),
        QStringLiteral("Клиент попросил прислать обновлённый расчёт стоимости до пятницы."),
        QStringLiteral("Юридический отдел ещё не согласовал третью редакцию договора."),
        QStringLiteral("Основной риск связан с задержкой оборудования у поставщика."),
    };
    QString text = QStringLiteral("# Итоги встреч\n\n");
    for (int s = 0; s < 400; ++s) {
        text += QStringLiteral("## Раздел %1\n\n").arg(s + 1);
        for (int p = 0; p < 3; ++p)
            text += sentences[(s + p) % 4] + u' ' + sentences[(s + p + 1) % 4] +
                    QStringLiteral(" **Ответственный** — см. [план](https://example.com/%1).\n\n")
                        .arg(s);
        text += QStringLiteral("- %1\n- *%2*\n\n").arg(sentences[s % 4], sentences[(s + 2) % 4]);
        text += QString(1 + s % 40, u'>') + u' ' + sentences[(s + 3) % 4] + QStringLiteral("\n\n");
    }
    text += QStringLiteral("| Номер | Клиент | Сумма |\n|---|---|---|\n");
    for (int r = 0; r < 40000; ++r)
        text += QStringLiteral("| %1 | Клиент %2 | %3 руб. |\n").arg(r).arg(r % 997).arg(r * 37);
    while (text.toUtf8().size() < 2 * 1000 * 1000)
        text += sentences[text.size() % 4] + QStringLiteral("\n\n");
    return text;
}

// Sign-in that succeeds at once, with a session of the bench's user.
LoginOperations signedInOperations() {
    LoginOperations operations;
    operations.signIn = [](LoginOperations::Outcome outcome) {
        AuthentikLogin::Session session;
        const QStringList groups{QStringLiteral("corvane_crm_employee")};
        session.account = {QStringLiteral("Анна Петрова"), groups,
                           CRMAccount::roleFromGroups(groups).value_or(CRMAccount::Role::employee)};
        session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(24 * 3600);
        session.refreshAt = session.expiresAt.addSecs(-60);
        session.accessToken = QStringLiteral("bench");
        session.refreshToken = QStringLiteral("bench");
        session.subject = QStringLiteral("bench-user");
        session.provider.config.issuer = QStringLiteral("https://127.0.0.1/application/o/crm/");
        session.provider.config.client_id = QStringLiteral("corvane-crm");
        QTimer::singleShot(0, [outcome, session] { outcome(session, nullptr); });
        return LoginOperations::Cancel([] {});
    };
    operations.refresh = [](const AuthentikLogin::Session &, LoginOperations::Outcome) {
        return LoginOperations::Cancel([] {});
    };
    return operations;
}

// One run in this process: prints "PHASE <name>\t<wall ms>\t<processor ms>" per phase and
// "MEMORY <bytes per meeting>".
class Run {
public:
    // The library at `root` as the parent generated it and as earlier runs left it; the two long
    // meetings by id.
    Run(const QString &root, const QUuid &longID, const QUuid &hugeID)
        : m_root(root)
        , m_longID(longID)
        , m_hugeID(hugeID) {}

    bool exec() {
        // This run's own settings and Trash, beside the library: the Trash of deleted meetings
        // stays on the library's own volume.
        QTemporaryDir dir(QFileInfo(m_root).path() + "/run-XXXXXX");
        if (!dir.isValid())
            return false;
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
        const QString root = m_root;
        QFile catalogFile(root + "/library.json");
        if (!catalogFile.open(QIODevice::ReadOnly))
            return false;
        const LibraryCatalog catalog = LibraryCatalog::decode(catalogFile.readAll());
        // Earlier runs deleted a meeting each.
        int listed =
            int(QDir(root + "/Meetings").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());

        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        settings.setValue("activeLibraryPath", root);
        LibraryModel model([] { return true; }, &settings);
        // The listing's own list, valid as long as the model: an opening refills it.
        const QList<Meeting> &meetings = model.listing()->meetings();
        CRMLogin login(signedInOperations(), ContinuousClock::system());
        login.signIn();
        if (!waitFor([&] { return login.session().has_value(); }, 10000))
            return false;
        LibraryView view(&model, &login);
        view.resize(1120, 700);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return false;
        settle(200);
        BlockMeter meter;

        const qint64 rssBefore = ProcessMemory::statusKiB("VmRSS");
        ProcessMemory::resetPeak();
        measure(
            meter, QStringLiteral("open"), [&] { model.reload(); },
            [&] { return !model.isOpeningLibrary() && listedRows(&view) == listed; });
        measure(
            meter, QStringLiteral("refresh unchanged"), [&] { model.reload(); },
            [&] { return !model.isOpeningLibrary() && listedRows(&view) == listed; });

        // Another program adds a meeting, changes one and removes one.
        Meeting added;
        added.id = QUuid::createUuid();
        added.title = QStringLiteral("Добавлена другой программой");
        added.date = *Date::fromSecondsSinceReferenceDate(800000000.0);
        added.addedAt = added.date;
        {
            const QString folder = GeneratedLibrary::meetingFolder(root, added);
            QDir().mkdir(folder);
            GeneratedLibrary::writeFile(folder + "/transcript.txt", "[0:00:01] Вы: Добрый день\n");
            GeneratedLibrary::writeFile(folder + "/meeting.json", added.encoded());
        }
        ++listed;
        measure(
            meter, QStringLiteral("refresh after an outside add"), [&] { model.reload(); },
            [&] {
                return !model.isOpeningLibrary() && listedRows(&view) == listed &&
                       findMeeting(model, added.id);
            });
        Meeting changed = meetings.at(meetings.size() / 2);
        // A title of this run's own: an earlier run may have changed the same meeting.
        changed.title = QStringLiteral("Изменена другой программой %1")
                            .arg(QDateTime::currentMSecsSinceEpoch());
        GeneratedLibrary::writeFile(
            GeneratedLibrary::meetingFolder(root, changed) + "/meeting.json", changed.encoded());
        measure(
            meter, QStringLiteral("refresh after an outside change"), [&] { model.reload(); },
            [&] {
                const auto found = findMeeting(model, changed.id);
                return !model.isOpeningLibrary() && found && found->title == changed.title;
            });
        QDir(GeneratedLibrary::meetingFolder(root, added)).removeRecursively();
        --listed;
        measure(
            meter, QStringLiteral("refresh after an outside removal"), [&] { model.reload(); },
            [&] {
                return !model.isOpeningLibrary() && listedRows(&view) == listed &&
                       !findMeeting(model, added.id);
            });
        // The library and the window as they were built, before the transcripts take their share.
        std::printf("MEMORY %.1f\n", double(ProcessMemory::statusKiB("VmHWM") - rssBefore) *
                                         1024.0 / double(listed));
        std::fflush(stdout);

        measure(
            meter, QStringLiteral("select the 20,000-line transcript"),
            [&] { model.setSelection(m_longID); },
            [&] { return transcriptShown(&view, longLines); });

        // A job of another listed meeting: it starts, reports once and ends.
        const Meeting other = meetings.at(2);
        QSemaphore report;
        QSemaphore end;
        measure(
            meter, QStringLiteral("job start"),
            [&] {
                model.jobs()->run(
                    other.id, other.title,
                    [&](const AudioExtraction::ProgressHandler &progress) {
                        report.acquire();
                        progress(57);
                        end.acquire();
                        return std::optional<Meeting>();
                    },
                    [](std::exception_ptr, std::optional<Meeting>) {});
            },
            [&] { return model.jobs()->progress().has_value(); });
        measure(
            meter, QStringLiteral("progress report"), [&] { report.release(); },
            [&] { return model.jobs()->progress() && model.jobs()->progress()->percent == 57; });
        measure(
            meter, QStringLiteral("job end"), [&] { end.release(); },
            [&] { return !model.jobs()->progress(); });

        const std::optional<Meeting> longMeeting = findMeeting(model, m_longID);
        if (!longMeeting)
            return false;
        // Earlier runs renamed it too.
        const QString renamed = longMeeting->title + u'!';
        model.setSheet(LibrarySheet::renameMeeting(*longMeeting));
        waitFor([&] { return view.presentedSheet() && view.presentedSheet()->isVisible(); });
        settle(200);
        measure(
            meter, QStringLiteral("rename"),
            [&] {
                auto *editor = view.presentedSheet()->findChild<NameEditorView *>();
                QTest::keyClick(editor->nameField(), Qt::Key_End);
                QTest::keyClick(editor->nameField(), Qt::Key_Exclam);
                editor->buttons()->confirmButton()->click();
            },
            [&] {
                const auto found = findMeeting(model, m_longID);
                return !model.sheet() && found && found->title == renamed;
            });

        // A meeting from the middle of the list gets a date that puts it at the top. Its date is
        // changed on its page, so it is selected first, as the user would.
        const Meeting redated = meetings.at(meetings.size() / 3);
        const Date newDate = *Date::fromSecondsSinceReferenceDate(950000000.0);
        model.setSelection(redated.id);
        settle(200);
        measure(
            meter, QStringLiteral("date change"),
            [&] { model.setMeetingDate(redated.id, newDate); },
            [&] {
                const auto found = findMeeting(model, redated.id);
                return found && found->date == newDate && model.selection() == redated.id;
            });
        const Meeting moved = meetings.at(meetings.size() / 4);
        QUuid target;
        for (const MeetingGroup &group : catalog.groups)
            if (group.id != moved.groupID)
                target = group.id;
        measure(
            meter, QStringLiteral("group move"), [&] { model.moveMeeting(moved.id, target); },
            [&] {
                const auto found = findMeeting(model, moved.id);
                return found && found->groupID == target;
            });
        const Meeting removed = meetings.at(meetings.size() / 5);
        --listed;
        measure(
            meter, QStringLiteral("delete"), [&] { model.deleteMeeting(removed.id); },
            [&] { return listedRows(&view) == listed && !findMeeting(model, removed.id); });

        const QUuid shownGroup = catalog.groups.at(3).id;
        int inGroup = 0;
        for (const Meeting &meeting : meetings)
            inGroup += meeting.groupID == shownGroup;
        steps(meter, QStringLiteral("group switch and back"),
              {{[&] { model.listing()->setSection(LibrarySection::group(shownGroup)); },
                [&] { return listedRows(&view) == inGroup || (inGroup == 0 && listed == 0); }},
               {[&] { model.listing()->setSection(LibrarySection::all()); },
                [&] { return listedRows(&view) == listed; }}});

        const MeetingPeriod month = MeetingPeriod::month;
        int inMonth = 0;
        const QDateTime now = QDateTime::currentDateTime();
        for (const Meeting &meeting : meetings)
            inMonth += month.contains(meeting.date.toDateTime(), now, now);
        steps(meter, QStringLiteral("period switch and back"),
              {{[&] { model.listing()->setPeriod(month); },
                [&] { return listedRows(&view) == inMonth || inMonth == 0; }},
               {[&] { model.listing()->setPeriod(MeetingPeriod::all); },
                [&] { return listedRows(&view) == listed; }}});

        QScrollBar *listBar = entryList(&view)->verticalScrollBar();
        steps(meter, QStringLiteral("scroll end to end"),
              {{[&] { listBar->setValue(listBar->maximum()); },
                [&] { return listBar->value() == listBar->maximum(); }},
               {[&] { listBar->setValue(0); }, [&] { return listBar->value() == 0; }}});

        steps(meter, QStringLiteral("window resize"),
              {{[&] { view.resize(880, 520); }, [&] { return view.width() == 880; }},
               {[&] { view.resize(1120, 700); }, [&] { return view.width() == 1120; }}});

        measure(
            meter, QStringLiteral("select the 100,000-line transcript"),
            [&] { model.setSelection(m_hugeID); },
            [&] { return transcriptShown(&view, hugeLines); });

        // The keyboard in that transcript, one key per turn of the event loop, so that the
        // longest block is the slowest key with its redraw.
        SpeakerTextView *text = nullptr;
        for (SpeakerTextView *shown : view.findChildren<SpeakerTextView *>())
            if (shown->isVisible())
                text = shown;
        if (!text)
            return false;
        text->setFocus();
        settle(200);
        struct Key {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        };
        const Qt::KeyboardModifiers none;
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        const QList<Key> keys{
            {Qt::Key_Down, none},      {Qt::Key_Down, shift}, {Qt::Key_Right, ctrl},
            {Qt::Key_End, shift},      {Qt::Key_Home, none},  {Qt::Key_PageDown, none},
            {Qt::Key_PageDown, shift}, {Qt::Key_Tab, none},   {Qt::Key_Tab, none},
            {Qt::Key_Backtab, shift},  {Qt::Key_End, ctrl},   {Qt::Key_Up, shift},
            {Qt::Key_PageUp, shift},   {Qt::Key_Left, none},  {Qt::Key_Home, ctrl | shift},
            {Qt::Key_A, ctrl},         {Qt::Key_Home, ctrl},  {Qt::Key_End, ctrl | shift},
        };
        qsizetype pressed = 0;
        QTimer presser;
        presser.setInterval(5);
        QObject::connect(&presser, &QTimer::timeout, text, [&] {
            if (pressed < keys.size()) {
                QTest::keyClick(text, keys[pressed].key, keys[pressed].modifiers);
                ++pressed;
            }
        });
        measure(
            meter, QStringLiteral("keys in the 100,000-line transcript"), [&] { presser.start(); },
            [&] { return pressed == keys.size(); });
        presser.stop();
        if (text->selectionStart() != 0 || text->selectionEnd() != text->text().size())
            std::fprintf(stderr, "the keys did not select the whole transcript\n");

        // The report over an ordinary meeting's page.
        const Meeting plain = meetings.at(7);
        model.setSelection(plain.id);
        waitFor([&] {
            auto *page = qobject_cast<MeetingDetailView *>(view.detailColumn()->page());
            return page && page->meeting().id == plain.id;
        });
        settle(300);
        AnalysisReport large;
        large.id = QUuid::createUuid();
        large.owner = login.session()->subject;
        large.owner_issuer = login.session()->issuer();
        large.title = QStringLiteral("Большой отчёт");
        large.created_at = QStringLiteral("2024-05-06T10:00:00Z");
        large.markdown = largeReport();
        measure(
            meter, QStringLiteral("2 MB report open"),
            [&] {
                qobject_cast<MeetingDetailView *>(view.detailColumn()->page())->openReport(large);
            },
            [&] { return reportSettled(&view); });
        auto *reportScroll = view.findChild<QScrollArea *>(QStringLiteral("reportScroll"));
        QList<Step> pages;
        for (int i = 0; i < 20; ++i)
            pages.append({[&] {
                              QScrollBar *bar = reportScroll->verticalScrollBar();
                              bar->setValue(bar->value() + bar->pageStep());
                          },
                          [] { return true; }});
        steps(meter, QStringLiteral("2 MB report scroll"), pages, 30);
        steps(meter, QStringLiteral("2 MB report resize"),
              {{[&] { view.resize(880, 520); }, [&] { return reportSettled(&view); }},
               {[&] { view.resize(1120, 700); }, [&] { return reportSettled(&view); }}});
        measure(
            meter, QStringLiteral("2 MB report close"),
            [&] {
                auto *back = view.findChild<QPushButton *>(QStringLiteral("backButton"));
                if (back)
                    back->click();
            },
            [&] { return !shownReport(&view); });

        // Nothing done for a while, the library and the window still in memory: the longest
        // block here is the machine's own pause (a virtual machine can stop a process of some
        // gigabytes for tens of milliseconds), the floor under every phase above.
        steps(meter, QStringLiteral("idle, nothing done"), {{[] {}, [] { return true; }}}, 5000);
        return true;
    }

private:
    struct Step {
        std::function<void()> act;
        std::function<bool()> done;
    };

    void report(BlockMeter &meter, const QString &name) {
        std::printf("PHASE %s\t%.2f\t%.2f\t%.2f\n", qPrintable(name), meter.longestMs(),
                    meter.longestCpuMs(), static_cast<BenchApplication *>(qApp)->slowestMs());
        if (const QString slowest = static_cast<BenchApplication *>(qApp)->slowest();
            !slowest.isEmpty())
            std::fprintf(stderr, "  %s: slowest event %s; longest block: %s\n", qPrintable(name),
                         qPrintable(slowest),
                         qPrintable(static_cast<BenchApplication *>(qApp)->breakdown(
                             meter.longestStart(), meter.longestEnd())));
        std::fflush(stdout);
    }

    void measure(BlockMeter &meter, const QString &name, const std::function<void()> &act,
                 const std::function<bool()> &done) {
        steps(meter, name, {{act, done}});
    }

    // Runs the steps one after another, each on a turn of the event loop of its own and once
    // the previous one is done and has settled; the longest block of them all is the phase's.
    void steps(BlockMeter &meter, const QString &name, const QList<Step> &steps,
               int settleMs = 500) {
        meter.reset();
        static_cast<BenchApplication *>(qApp)->resetSlowest();
        QElapsedTimer clock;
        clock.start();
        for (const Step &step : steps) {
            bool acted = false;
            QTimer::singleShot(0, [&] {
                step.act();
                acted = true;
            });
            if (!waitFor([&] { return acted && step.done(); }))
                std::fprintf(stderr, "%s: not done in time\n", qPrintable(name));
            settle(settleMs);
        }
        // Background work the phase started (none runs for long, except a job the bench holds).
        waitFor([] { return BackgroundTasks::pool()->activeThreadCount() == 0; }, 3000);
        settle(100);
        std::fprintf(stderr, "  %s: done after %.1f ms\n", qPrintable(name),
                     clock.nsecsElapsed() / 1e6);
        report(meter, name);
    }

    QString m_root;
    QUuid m_longID;
    QUuid m_hugeID;
};

struct Figures {
    QStringList order;
    std::map<QString, QList<double>> wall; // phase -> each run's longest block
    std::map<QString, QList<double>> processor;
    std::map<QString, QList<double>> event; // the slowest single event, when traced
    QList<double> memory;
};

double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs once in a child process on the generated library and adds what it printed to `figures`.
bool runChild(const QString &root, const QUuid &longID, const QUuid &hugeID, Figures &figures) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--run"), root, longID.toString(), hugeID.toString()});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        std::fprintf(stderr, "%s: the run failed\n", qPrintable(root));
        return false;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("PHASE ")) {
            const QList<QByteArray> fields = line.mid(6).split('\t');
            const QString name = QString::fromUtf8(fields.value(0));
            if (!figures.wall.count(name))
                figures.order << name;
            figures.wall[name] << fields.value(1).toDouble();
            figures.processor[name] << fields.value(2).toDouble();
            if (const double event = fields.value(3).toDouble(); event >= 0)
                figures.event[name] << event;
        } else if (line.startsWith("MEMORY ")) {
            figures.memory << line.mid(7).toDouble();
        }
    }
    return true;
}

// Generates a library of `size` meetings and runs the window on it `runs` times; prints a line
// per phase and gives the worst median block, or a negative number when a run failed.
double measureSize(int size, int runs) {
    QTemporaryDir dir(QDir::tempPath() + "/window-bench-XXXXXX");
    if (!dir.isValid())
        return -1;
    const QString root = dir.filePath("Library");
    std::fprintf(stderr, "generating %d meetings in %s\n", size, qPrintable(root));
    GeneratedLibrary::generate(root, size);
    // Newest of all, so both sit at the top of the list.
    const Meeting longMeeting = GeneratedLibrary::addLongMeeting(
        root, QStringLiteral("Длинная встреча"), longLines, 900000000.0);
    const Meeting hugeMeeting = GeneratedLibrary::addLongMeeting(
        root, QStringLiteral("Очень длинная встреча"), hugeLines, 900000100.0);

    Figures figures;
    for (int run = 0; run < runs; ++run)
        if (!runChild(root, longMeeting.id, hugeMeeting.id, figures))
            return -1;
    double worstMedian = 0;
    for (const QString &name : figures.order) {
        const QList<double> &wall = figures.wall[name];
        const double wallMedian = median(wall);
        worstMedian = std::max(worstMedian, wallMedian);
        std::printf(
            "%6d meetings  %-36s longest block median %8.1f ms, worst %8.1f ms "
            "(processor median %8.1f ms, worst %8.1f ms)",
            size, qPrintable(name), wallMedian, *std::max_element(wall.begin(), wall.end()),
            median(figures.processor[name]),
            *std::max_element(figures.processor[name].begin(), figures.processor[name].end()));
        if (const QList<double> &events = figures.event[name]; !events.isEmpty())
            std::printf("; slowest event worst %.1f ms",
                        *std::max_element(events.begin(), events.end()));
        std::printf("\n");
    }
    std::printf("%6d meetings  peak memory per meeting %.0f bytes (median of %d runs)\n", size,
                median(figures.memory), int(figures.memory.size()));
    std::fflush(stdout);
    return worstMedian;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && qstrcmp(argv[1], "--run") == 0) {
        // The window as the program runs it.
        MemoryAllocator::avoidMergePauses();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform says so at every window size change.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            if (!message.contains(QLatin1String("propagateSizeHints")))
                std::fprintf(stderr, "%s\n", qPrintable(message));
        });
        BenchApplication app(argc, argv);
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        Run run(QString::fromLocal8Bit(argv[2]), QUuid::fromString(QLatin1String(argv[3])),
                QUuid::fromString(QLatin1String(argv[4])));
        return run.exec() ? 0 : 1;
    }

    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {100000, 300000};
    // Fewer than five runs give no median that a block of one run in three cannot move.
    const int runs = std::max(5, qEnvironmentVariableIntValue("WINDOW_BENCH_RUNS"));

    double largest = 0;
    for (int size : sizes) {
        const double worstMedian = measureSize(size, runs);
        if (worstMedian < 0)
            return 1;
        if (size == *std::max_element(sizes.begin(), sizes.end()))
            largest = worstMedian;
    }
    std::printf("ratio %.2f\n", largest / budgetMs);
    return 0;
}
