#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "controller/WriteQueue.h"
#include "ui/app/CorvaneCRMApp.h"
#include "ui/app/ProgramEnd.h"
#include "ui/app/SavingChangesWindow.h"
#include "ui/widgets/BoundedMessage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <cstdlib>

using namespace ControllerFixture;

// The program's end with edits still being written: every edit reaches the disk whichever way
// the program ends, the window "Сохраняю изменения…" counts what remains, and a write that fails
// or hangs is named before the user may give anything up.
class TestSavingChanges : public QObject, private WindowFixture::AppWindow {
    Q_OBJECT

private:
    std::unique_ptr<TempFolder> m_folder;
    QString m_root;
    Meeting m_first = meeting(QStringLiteral("Планёрка"), QDateTime::currentDateTime());
    Meeting m_second = meeting(QStringLiteral("Созвон с клиентом"), QDateTime::currentDateTime());
    // Writes under the keys in m_held wait for a permit of m_gate.
    QSemaphore m_gate;
    // Writes held by a test's own gate wait for a permit of this one.
    QSemaphore m_otherGate;
    QMutex m_heldMutex;
    QSet<QString> m_held;
    // The polls of whenReady() of the running test, and whether one of them gave up.
    std::unique_ptr<QObject> m_polls;
    bool m_missed = false;

    // Holds back every write into the folder of `meeting` until permits are released.
    void holdWrites(const Meeting &held) {
        {
            QMutexLocker lock(&m_heldMutex);
            m_held.insert(QStringLiteral("Meetings/") + UuidText::text(held.id));
        }
        m_model->writes()->setGate([this](const QString &key) {
            bool wait;
            {
                QMutexLocker lock(&m_heldMutex);
                wait = m_held.contains(key);
            }
            if (wait)
                m_gate.acquire();
        });
    }

    QString storedTitle(const Meeting &stored) const {
        return Meeting::decode(TempFolder::read(meetingFolder(m_root, stored.id) +
                                                QStringLiteral("/meeting.json")))
            .title;
    }

    static SavingChangesWindow *window() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<SavingChangesWindow *>(widget);
                found && found->isVisible())
                return found;
        }
        return nullptr;
    }

    static QAbstractButton *button(QWidget *window, const QString &text) {
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (button->text() == text && button->isVisible())
                return button;
        }
        return nullptr;
    }

    static QString shownText(QWidget *window) {
        QStringList texts;
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (label->isVisible())
                texts << label->text();
        }
        return texts.join(u'\n');
    }

    // Runs `step` on the main thread, from the event loop that waits at the end, once `ready`
    // holds (checked every 20 ms). When it does not hold within half a minute, the wait is recorded
    // in m_missed and the end is let go: the writes held back are released and a window that
    // asks but cannot be seen is answered "Выйти без сохранения", so that the test fails on
    // m_missed instead of waiting forever.
    void whenReady(std::function<bool()> ready, std::function<void()> step) {
        auto *poll = new QTimer(m_polls.get());
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        connect(poll, &QTimer::timeout, m_polls.get(), [this, poll, ready, step, started] {
            if (!ready()) {
                if (started->elapsed() < 30000)
                    return;
                m_missed = true;
                m_gate.release(1000);
                QAbstractButton *giveUp = nullptr;
                for (QWidget *widget : QApplication::allWidgets()) {
                    if (auto *found = qobject_cast<QAbstractButton *>(widget);
                        found && found->text() == QStringLiteral("Выйти без сохранения"))
                        giveUp = found;
                }
                if (giveUp)
                    giveUp->click();
            }
            poll->deleteLater();
            poll->stop();
            if (!m_missed)
                step();
        });
        poll->start(20);
    }

    static constexpr const char *missedWindow =
        "The window \"Сохраняю изменения…\" did not show within half a minute.";

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void init() {
        m_folder = std::make_unique<TempFolder>();
        m_root = m_folder->filePath(QStringLiteral("Библиотека"));
        m_polls = std::make_unique<QObject>();
        m_missed = false;
        m_gate.acquire(m_gate.available());
        m_otherGate.acquire(m_otherGate.available());
        // The library the settings remember opens at the sign-in.
        QVERIFY(writeLibrary(m_root, LibraryCatalog(), {m_first, m_second}));
        startApp(m_root);
        showWindow();
        signIn();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(m_model->store());
    }

    void cleanup() {
        // A write still held would keep the controller from going.
        m_polls.reset();
        m_gate.release(1000);
        m_otherGate.release(1000);
        stopApp();
        m_folder.reset();
        QMutexLocker lock(&m_heldMutex);
        m_held.clear();
    }

    // Two and three edits of one meeting queued behind a write held back, then the program's
    // end: the last edit is on disk once it has ended, whichever way it ends. The window counts
    // what remains while it waits.
    void lastEditReachesTheDisk_data() {
        QTest::addColumn<int>("edits");
        QTest::addColumn<QString>("way"); // quit, close (the window, then the end), sign-out
        for (const int edits : {2, 3}) {
            for (const char *way : {"quit", "close", "sign-out"})
                QTest::addRow("%d edits, %s", edits, way) << edits << QString::fromLatin1(way);
        }
    }
    void lastEditReachesTheDisk() {
        QFETCH(int, edits);
        QFETCH(QString, way);
        holdWrites(m_first);
        for (int edit = 1; edit <= edits; ++edit)
            m_model->renameMeeting(m_first.id, QStringLiteral("Планёрка %1").arg(edit));
        QVERIFY(m_model->writes()->isBusy());

        // Let the writes go once the window has shown, telling how many remain.
        QString counted;
        whenReady([] { return window() != nullptr; },
                  [&] {
                      counted = shownText(window());
                      m_gate.release(edits);
                  });
        if (way == u"quit") {
            m_app->quitAction()->trigger();
        } else if (way == u"close") {
            m_app->mainWindow()->close();
            m_app->end()->prepareQuit();
        } else {
            m_app->login()->clear();
            m_app->end()->prepareQuit();
        }
        QVERIFY2(!m_missed, missedWindow);
        QCOMPARE(storedTitle(m_first), QStringLiteral("Планёрка %1").arg(edits));
        QVERIFY(!m_model->writes()->isBusy());
        QVERIFY2(counted.contains(QStringLiteral("Сохраняю изменения…")), qPrintable(counted));
        QVERIFY2(counted.contains(QStringLiteral("Осталось сохранить: %1").arg(edits)),
                 qPrintable(counted));
        QVERIFY(!window());
    }

    // Writes that end within moments show no window.
    void quickWritesShowNoWindow() {
        m_model->renameMeeting(m_first.id, QStringLiteral("Итоги"));
        bool shown = false;
        whenReady([] { return window() != nullptr; }, [&] { shown = true; });
        m_app->end()->prepareQuit();
        QVERIFY(!shown);
        QCOMPARE(storedTitle(m_first), QStringLiteral("Итоги"));
    }

    // A write that hangs: the window names every meeting whose edits would be lost while they
    // are still waiting; "Ждать" waits on, and only "Выйти без сохранения" gives them up.
    void hangingWriteIsNamedBeforeAnythingIsLost() {
        m_model->writes()->setHangTime(300);
        holdWrites(m_first);
        m_model->renameMeeting(m_first.id, QStringLiteral("Планёрка 1"));
        m_model->renameMeeting(m_first.id, QStringLiteral("Планёрка 2"));
        m_model->renameMeeting(m_second.id, QStringLiteral("Созвон 2"));

        QString asked;
        QString askedAgain;
        bool waitedOn = false;
        whenReady([] { return window() && window()->isAsking(); },
                  [&] {
                      asked = shownText(window());
                      // Nothing is given up yet: the edits still wait.
                      QCOMPARE(m_model->writes()->pendingCount(), 2);
                      QCOMPARE(storedTitle(m_first), QStringLiteral("Планёрка"));
                      button(window(), QStringLiteral("Ждать"))->click();
                      waitedOn = !window()->isAsking();
                      whenReady(
                          [] { return window() && window()->isAsking(); },
                          [&] {
                              askedAgain = shownText(window());
                              button(window(), QStringLiteral("Выйти без сохранения"))->click();
                          });
                  });
        m_app->end()->prepareQuit();
        QVERIFY2(!m_missed, missedWindow);
        QVERIFY(waitedOn);
        for (const QString &text : {asked, askedAgain}) {
            QVERIFY2(text.contains(QStringLiteral(
                         "Диск не отвечает, не завершается сохранение: «Планёрка».")),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral(
                         "Если выйти сейчас, не будут сохранены изменения: «Планёрка».")),
                     qPrintable(text));
        }
        QCOMPARE(storedTitle(m_second), QStringLiteral("Созвон 2"));
        QCOMPARE(storedTitle(m_first), QStringLiteral("Планёрка"));
        QVERIFY(!m_model->writes()->isBusy());
        QVERIFY(!window());
        // A second call (the end's own signal after the menu's Quit) does not wait again.
        m_app->end()->prepareQuit();
    }

    // When a write fails while others still go on, the window asks and still counts what
    // remains; it keeps its width and its centre, growing only in height about it.
    void askingKeepsTheCountAndThePlace() {
        const QString file = meetingFolder(m_root, m_second.id) + QStringLiteral("/meeting.json");
        QVERIFY(blockFile(file));
        const QString heldKey = QStringLiteral("Meetings/") + UuidText::text(m_first.id);
        const QString failingKey = QStringLiteral("Meetings/") + UuidText::text(m_second.id);
        m_model->writes()->setGate([this, heldKey, failingKey](const QString &key) {
            if (key == heldKey)
                m_gate.acquire();
            else if (key == failingKey)
                m_otherGate.acquire();
        });
        m_model->renameMeeting(m_first.id, QStringLiteral("Планёрка 1"));
        m_model->renameMeeting(m_second.id, QStringLiteral("Созвон 2"));

        QRect counting;
        QRect asking;
        QString countingText;
        QString askingText;
        bool askedAtOnce = false;
        int askedPolls = 0;
        whenReady([] { return window() != nullptr; },
                  [&] {
                      askedAtOnce = window()->isAsking();
                      counting = window()->frameGeometry();
                      countingText = shownText(window());
                      // The failing write may go on now; its failure makes the window ask.
                      m_otherGate.release();
                      // Looked at once asking has been laid out and drawn for a while.
                      whenReady(
                          [&] {
                              askedPolls = window() && window()->isAsking() ? askedPolls + 1 : 0;
                              return askedPolls >= 5;
                          },
                          [&] {
                              asking = window()->frameGeometry();
                              askingText = shownText(window());
                              button(window(), QStringLiteral("Выйти без сохранения"))->click();
                          });
                  });
        m_app->end()->prepareQuit();
        QVERIFY(!askedAtOnce);
        QVERIFY2(countingText.contains(QStringLiteral("Осталось сохранить: 2")),
                 qPrintable(countingText));
        QVERIFY2(askingText.contains(QStringLiteral("Не все изменения сохранены")),
                 qPrintable(askingText));
        QVERIFY2(askingText.contains(QStringLiteral("Осталось сохранить: 2")),
                 qPrintable(askingText));
        QVERIFY2(askingText.contains(QStringLiteral("Не удалось сохранить: «Созвон с клиентом».")),
                 qPrintable(askingText));
        QVERIFY(asking.height() > counting.height());
        QCOMPARE(asking.width(), counting.width());
        QVERIFY2(std::abs(asking.center().x() - counting.center().x()) <= 1 &&
                     std::abs(asking.center().y() - counting.center().y()) <= 1,
                 qPrintable(QStringLiteral("centre moved from %1,%2 to %3,%4")
                                .arg(counting.center().x())
                                .arg(counting.center().y())
                                .arg(asking.center().x())
                                .arg(asking.center().y())));
    }

    // Saving the desktop's session (the program goes on afterwards) gives nothing up and asks
    // nothing: a write that hangs ends the wait and lands once the disk answers; a failed one is
    // told as at any other time, and the edits behind it go on.
    void savingTheSessionGivesNothingUp_data() {
        QTest::addColumn<bool>("shown");   // the session manager lets the program show its window
        QTest::addColumn<bool>("failing"); // else hanging
        QTest::newRow("a write hangs") << true << false;
        QTest::newRow("a write hangs, nothing shown") << false << false;
        QTest::newRow("a write fails") << true << true;
        QTest::newRow("a write fails, nothing shown") << false << true;
    }
    void savingTheSessionGivesNothingUp() {
        QFETCH(bool, shown);
        QFETCH(bool, failing);
        m_model->writes()->setHangTime(300);
        const QString file = meetingFolder(m_root, m_first.id) + QStringLiteral("/meeting.json");
        if (failing)
            QVERIFY(blockFile(file));
        else
            holdWrites(m_first);
        const EditAnswer first = m_model->renameMeeting(m_first.id, QStringLiteral("Планёрка 1"));
        const EditAnswer second = m_model->renameMeeting(m_first.id, QStringLiteral("Планёрка 2"));
        bool asked = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] { asked = asked || window(); });
        watch.start(20);
        // Should the wait not end by itself, the writes are given up after half a minute.
        bool missed = false;
        QTimer::singleShot(30000, m_polls.get(), [&] {
            missed = true;
            m_gate.release(1000);
            m_model->writes()->abandon();
        });
        SavingChangesWindow::waitForWrites(*m_model,
                                           shown ? SavingChangesWindow::Occasion::session
                                                 : SavingChangesWindow::Occasion::quietSession);
        QVERIFY2(!missed, "The wait for the writes did not end by itself.");
        QVERIFY(!asked || shown);
        QVERIFY(!window() || !window()->isAsking());
        if (failing) {
            QVERIFY(!m_model->writes()->isBusy());
            QVERIFY(first.isReady() && first.message());
            QVERIFY(second.isReady() && second.message());
            return;
        }
        QVERIFY(m_model->writes()->isBusy());
        QCOMPARE(storedTitle(m_first), QStringLiteral("Планёрка"));
        m_gate.release(2);
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());
        QCOMPARE(storedTitle(m_first), QStringLiteral("Планёрка 2"));
        QVERIFY(!m_model->error());
    }

    // A write that fails is named with its reason; the edits behind it wait, and "Повторить"
    // writes them all once the disk takes them again.
    void failedWriteCanBeTriedAgain() {
        const QString file = meetingFolder(m_root, m_first.id) + QStringLiteral("/meeting.json");
        QVERIFY(blockFile(file));
        m_model->renameMeeting(m_first.id, QStringLiteral("Планёрка 1"));
        m_model->renameMeeting(m_first.id, QStringLiteral("Планёрка 2"));

        QString asked;
        whenReady([] { return window() && window()->isAsking(); },
                  [&] {
                      asked = shownText(window());
                      QCOMPARE(m_model->writes()->pendingCount(), 2);
                      QVERIFY(QDir(file).removeRecursively());
                      QVERIFY(writeFile(file, m_first.encoded()));
                      button(window(), QStringLiteral("Повторить"))->click();
                  });
        m_app->end()->prepareQuit();
        QVERIFY2(!m_missed, missedWindow);
        QVERIFY2(asked.contains(QStringLiteral("Не удалось сохранить: «Планёрка». ")),
                 qPrintable(asked));
        QVERIFY2(asked.contains(QStringLiteral(
                     "Если выйти сейчас, не будут сохранены изменения: «Планёрка».")),
                 qPrintable(asked));
        QCOMPARE(storedTitle(m_first), QStringLiteral("Планёрка 2"));
        QVERIFY(!m_model->error());
    }
};

QTEST_MAIN(TestSavingChanges)
#include "tst_savingchanges.moc"
