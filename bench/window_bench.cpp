// The assembled library window at scale: a generated library (as library_bench makes it, plus
// one meeting with a 20,000-line transcript and one with 100,000 lines), the real LibraryView
// over the real LibraryModel, offscreen at 1120×700. A 1 ms timer records the longest gap
// between two turns of the event loop while the user opens the library, selects the long
// transcript, a job starts, reports progress once and ends, the library is refreshed and a
// meeting's title gets one more character, and keys move the caret and select in the
// 100,000-line transcript. Each phase's longest block is printed for every size asked for
// (default: 1,000 and 10,000 meetings), with the list's own memory per meeting and the
// 100,000-line transcript's first screen.
//
// Each block is also given in the main thread's own processor time, which other programs on a
// busy machine do not stretch; with WINDOW_BENCH_EVENTS set, the slowest event of each phase
// is named.
//
// Last line: "ratio N", the longest block of all phases over 50 ms (the first screen of the
// 100,000-line transcript counts against its own budget of 100 ms). Goal: N at most 1.
//
// Usage: window_bench [meetings...]

#include "BlockMeter.h"
#include "GeneratedLibrary.h"

#include "controller/LibraryModel.h"
#include "platform/BackgroundTasks.h"
#include "signin/CRMLogin.h"
#include "ui/library/LibraryView.h"
#include "ui/library/MeetingListView.h"
#include "ui/meeting/SpeakerTextView.h"
#include "ui/widgets/NameEditorView.h"
#include "ui/widgets/SheetButtons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int longLines = 20000;
constexpr int hugeLines = 100000;
constexpr double budgetMs = 50;
constexpr double firstScreenBudgetMs = 100;

// The controller as the window gets it; the bench only reaches the job runner, which a real
// import or transcription goes through.
class BenchModel : public LibraryModel {
public:
    using LibraryModel::LibraryModel;
    using LibraryModel::runTranscription;
};

// With WINDOW_BENCH_EVENTS set, the slowest event of each phase is named: its receiver's class
// and the event's type.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override {
        if (!m_tracing)
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        ++m_depth;
        const QString what = QString::fromLatin1(receiver->metaObject()->className()) +
                             QStringLiteral(" ") + QString::number(int(event->type()));
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        if (m_depth == 0 && clock.nsecsElapsed() > m_slowest) {
            m_slowest = clock.nsecsElapsed();
            m_slowestWhat = what;
        }
        if (m_depth > 0 && event->type() == QEvent::Paint &&
            clock.nsecsElapsed() > m_slowestPaint) {
            m_slowestPaint = clock.nsecsElapsed();
            m_slowestPaintWhat = what;
        }
        return handled;
    }

    void resetSlowest() {
        m_tracing = qEnvironmentVariableIsSet("WINDOW_BENCH_EVENTS");
        m_slowest = 0;
        m_slowestWhat.clear();
        m_slowestPaint = 0;
        m_slowestPaintWhat.clear();
    }
    QString slowest() const {
        return m_tracing ? QStringLiteral("%1 ms in %2; slowest paint %3 ms in %4")
                               .arg(m_slowest / 1e6)
                               .arg(m_slowestWhat)
                               .arg(m_slowestPaint / 1e6)
                               .arg(m_slowestPaintWhat)
                         : QString();
    }

private:
    bool m_tracing = false;
    int m_depth = 0;
    qint64 m_slowest = 0;
    QString m_slowestWhat;
    qint64 m_slowestPaint = 0;
    QString m_slowestPaintWhat;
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

// Lets deferred work (posted events, layout in steps) run and be measured.
void settle(int ms = 500) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

size_t allocatedBytes() {
    return mallinfo2().uordblks;
}

int listedRows(const QWidget *root) {
    const auto *list = root->findChild<QAbstractItemView *>(QStringLiteral("entries"));
    return list && list->model() ? list->model()->rowCount() : -1;
}

// The shown transcript text, once its document holds at least `lines` lines.
bool transcriptShown(const QWidget *root, int lines) {
    for (const SpeakerTextView *view : root->findChildren<SpeakerTextView *>())
        if (view->isVisible() && view->isShowingContent() && view->lineCount() >= lines)
            return true;
    return false;
}

struct Phase {
    QString name;
    double longestMs = 0;
    double longestCpuMs = 0;
    double untilShownMs = 0;
    double budget = budgetMs;
};

class Run {
public:
    explicit Run(int meetings)
        : m_meetings(meetings) {}

    QList<Phase> phases;
    double listBytesPerMeeting = 0;

    bool exec() {
        QTemporaryDir dir(QDir::tempPath() + "/window-bench-XXXXXX");
        if (!dir.isValid())
            return false;
        const QString root = dir.filePath("Library");
        std::printf("generating %d meetings in %s\n", m_meetings, qPrintable(root));
        std::fflush(stdout);
        GeneratedLibrary::generate(root, m_meetings);
        // Newest of all, so both sit at the top of the list.
        const Meeting longMeeting = GeneratedLibrary::addLongMeeting(
            root, QStringLiteral("Длинная встреча"), longLines, 900000000.0);
        const Meeting hugeMeeting = GeneratedLibrary::addLongMeeting(
            root, QStringLiteral("Очень длинная встреча"), hugeLines, 900000100.0);
        const int listed = m_meetings + 2;

        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        settings.setValue("activeLibraryPath", root);
        BenchModel model([] { return true; }, &settings);
        CRMLogin login;
        LibraryView view(&model, &login);
        view.resize(1120, 700);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return false;
        settle(200);
        BlockMeter meter;

        measure(
            meter, QStringLiteral("open the library"), [&] { model.reload(); },
            [&] { return !model.isOpeningLibrary() && listedRows(&view) == listed; });

        // The list's own memory: a second list over the same controller, shown at the
        // column's size, once the window is idle.
        {
            const auto idle = [] {
                settle(300);
                BackgroundTasks::pool()->waitForDone();
                settle(300);
            };
            idle();
            const qint64 before = qint64(allocatedBytes());
            auto *list = new MeetingListView(&model, nullptr);
            list->resize(265, 600);
            list->show();
            waitFor([&] { return listedRows(list) == listed; });
            idle();
            listBytesPerMeeting = double(qint64(allocatedBytes()) - before) / listed;
            delete list;
            settle(100);
        }

        measure(
            meter, QStringLiteral("select the 20,000-line transcript"),
            [&] { model.setSelection(longMeeting.id); },
            [&] { return transcriptShown(&view, longLines); });

        // A job of another listed meeting: it starts, reports once and ends.
        const Meeting other = model.meetings().at(2);
        QSemaphore report;
        QSemaphore end;
        measure(
            meter, QStringLiteral("a job starts"),
            [&] {
                model.runTranscription(
                    other.id, other.title,
                    [&](const AudioExtraction::ProgressHandler &progress) {
                        report.acquire();
                        progress(57);
                        end.acquire();
                        return std::optional<Meeting>();
                    },
                    [](std::exception_ptr, std::optional<Meeting>) {});
            },
            [&] { return model.progress().has_value(); });
        measure(
            meter, QStringLiteral("one progress report"), [&] { report.release(); },
            [&] { return model.progress() && model.progress()->percent == 57; });
        measure(
            meter, QStringLiteral("the job ends"), [&] { end.release(); },
            [&] { return !model.progress(); });

        measure(
            meter, QStringLiteral("refresh the library"), [&] { model.reload(); },
            [&] { return !model.isOpeningLibrary(); });

        model.setSheet(LibraryModel::Sheet::renameMeeting(longMeeting));
        waitFor([&] { return view.presentedSheet() && view.presentedSheet()->isVisible(); });
        settle(200);
        measure(
            meter, QStringLiteral("type a character into a title and save"),
            [&] {
                auto *editor = view.presentedSheet()->findChild<NameEditorView *>();
                QTest::keyClick(editor->nameField(), Qt::Key_End);
                QTest::keyClick(editor->nameField(), Qt::Key_Exclam);
                editor->buttons()->confirmButton()->click();
            },
            [&] {
                if (model.sheet())
                    return false;
                for (const Meeting &meeting : model.meetings())
                    if (meeting.id == longMeeting.id)
                        return meeting.title.endsWith(u'!');
                return false;
            });

        measure(
            meter, QStringLiteral("first screen of the 100,000-line transcript"),
            [&] { model.setSelection(hugeMeeting.id); },
            [&] { return transcriptShown(&view, hugeLines); }, firstScreenBudgetMs);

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
        return true;
    }

private:
    void measure(BlockMeter &meter, const QString &name, const std::function<void()> &act,
                 const std::function<bool()> &done, double budget = budgetMs) {
        meter.reset();
        static_cast<BenchApplication *>(qApp)->resetSlowest();
        QElapsedTimer clock;
        clock.start();
        act();
        if (!waitFor(done))
            std::fprintf(stderr, "%s: not done in time\n", qPrintable(name));
        const double shown = clock.nsecsElapsed() / 1e6;
        settle();
        const double longest = meter.longestMs();
        const Phase phase{name, longest, meter.longestCpuMs(), shown, budget};
        phases.append(phase);
        std::printf("  %-48s longest block %9.1f ms (processor %8.1f ms), shown after %9.1f ms\n",
                    qPrintable(phase.name), phase.longestMs, phase.longestCpuMs,
                    phase.untilShownMs);
        if (const QString slowest = static_cast<BenchApplication *>(qApp)->slowest();
            !slowest.isEmpty())
            std::printf("    slowest event: %s\n", qPrintable(slowest));
        std::fflush(stdout);
    }

    int m_meetings;
};

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {1000, 10000};

    double worst = 0;
    for (int size : sizes) {
        std::printf("%d meetings:\n", size);
        Run run(size);
        if (!run.exec())
            return 1;
        std::printf("  list memory per meeting: %.0f bytes\n", run.listBytesPerMeeting);
        for (const Phase &phase : run.phases)
            worst = std::max(worst, phase.longestMs / phase.budget);
    }
    std::printf("ratio %.2f\n", worst);
    return 0;
}
