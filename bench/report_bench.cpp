// Opens the real report view offscreen over reports that used to freeze it (large and sparse
// tables, one huge word, many short paragraphs, deeply nested quotes), over 1 MiB of ordinary
// prose and over a report of about 2 MB (a 40,000-row table, lists and quotes nested deep),
// inside a window already on screen as the meeting page lays a report over its transcript (the
// window's first showing, fonts and glyphs are paid before measuring). For each report it
// measures, until the first screen is drawn:
// - the longest main-thread block: the main thread's CPU time between two turns of the event loop
//   (a 1 ms timer notes each turn; CPU time rather than wall time, so that other load on the
//   machine does not count as our block), with the wall-clock figure beside it;
// - peak memory: growth of the peak resident set, in all and per KiB of Markdown;
// and then the longest block while reading on, a page further every 30 ms for three seconds;
// the longest block while the report is made narrower and wider again, halfway down, as when the
// list beside it is dragged wider (the window keeps its size: resizing a window costs the platform
// a repaint of all of it, whatever it shows);
// and the longest block when the report is closed (its view deleted, as the meeting page does).
// Each case runs in its own process, so peaks do not mix and a hang is cut off, three times
// (REPORT_BENCH_RUNS): the blocks shown are the least of the runs, since a block of the view's
// own comes back in every run and a pause of the machine (which a virtual machine may count as
// the thread's time) in one; first screen and peak memory are the median.
// Last line: "ratio N" = longest block until the first screen, on resizing or on closing, of all
// cases, over 50 ms.
#include "BlockMeter.h"
#include "ProcessMemory.h"
#include "analysis/AnalysisReport.h"
#include "ui/analysis/MeetingAnalysisReportView.h"
#include "ui/report/ReportMarkdownView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr double blockFloorMs = 50;
constexpr qint64 MiB = 1024 * 1024;

const QStringList words{
    QStringLiteral("встреча"),     QStringLiteral("договор"),   QStringLiteral("поставка"),
    QStringLiteral("сроки"),       QStringLiteral("бюджет"),    QStringLiteral("клиент"),
    QStringLiteral("решение"),     QStringLiteral("задача"),    QStringLiteral("отчёт"),
    QStringLiteral("согласовать"), QStringLiteral("подписать"), QStringLiteral("проверить"),
};
const QStringList sentences{
    QStringLiteral("Стороны обсудили условия поставки и согласились перенести срок на две недели."),
    QStringLiteral("Клиент попросил прислать обновлённый расчёт стоимости до конца пятницы."),
    QStringLiteral("Юридический отдел ещё не согласовал третью редакцию договора."),
    QStringLiteral("Основной риск связан с задержкой оборудования у поставщика."),
    QStringLiteral("Команда предложила разбить работу на три этапа с отдельной приёмкой."),
    QStringLiteral("Бюджет проекта остаётся в пределах утверждённого лимита."),
};

QString phrase(int seed, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << words[(seed * 7 + i * 3) % words.size()];
    return out.join(u' ');
}

QString table(int rows, int columns, const std::function<QString(int, int)> &cell) {
    QString text(u'|');
    for (int c = 0; c < columns; ++c)
        text += QStringLiteral(" Колонка %1 |").arg(c + 1);
    text += QStringLiteral("\n|");
    for (int c = 0; c < columns; ++c)
        text += QStringLiteral("---|");
    text += u'\n';
    for (int r = 0; r < rows; ++r) {
        text += u'|';
        for (int c = 0; c < columns; ++c)
            text += cell(r, c) + u'|';
        text += u'\n';
    }
    return text;
}

// Short two-column rows of 8 bytes each.
QString shortRowTable(int rows) {
    QString text = QStringLiteral("|a|b|\n|---|---|\n");
    for (int r = 0; r < rows; ++r)
        text += QStringLiteral("|%1|x|\n").arg(r % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

QString shortParagraphs(qint64 bytes) {
    QString text;
    for (int i = 0; text.toUtf8().size() < bytes; ++i) {
        QString chunk;
        for (int j = 0; j < 1000; ++j)
            chunk +=
                QStringLiteral("Пункт %1: %2.\n\n").arg(i * 1000 + j).arg(words[j % words.size()]);
        text += chunk;
    }
    return text;
}

// Quotes nested `depth` deep around one paragraph of `bytes` of alternating emphasis runs.
QString nestedQuotes(int depth, int bytes) {
    QString text(depth, u'>');
    text += u' ';
    while (text.size() < depth + bytes)
        text += QStringLiteral("*a*b");
    return text + u'\n';
}

// A report of 2 MB as a long meeting series gives: a table of 40,000 rows, and lists and quotes
// nested deep.
QString largeReport() {
    QString text = QStringLiteral("# Сводка\n\n");
    text += table(40000, 4, [](int r, int c) { return phrase(r + c, c == 1 ? 2 : 1); });
    text += u'\n';
    for (int depth = 0; depth < 200; ++depth)
        text += QString(depth * 2, u' ') + QStringLiteral("- ") + phrase(depth, 4) + u'\n';
    text += u'\n' + QString(300, u'>') + u' ' + sentences[0] + u'\n';
    return text;
}

QString sparseTable() {
    QString text(u'|');
    for (int c = 0; c < 50; ++c)
        text += QStringLiteral("a|");
    text += QStringLiteral("\n|");
    for (int c = 0; c < 50; ++c)
        text += QStringLiteral("---|");
    text += u'\n';
    for (int r = 0; r < 200; ++r)
        text += QStringLiteral("|x\n");
    return text;
}

// A long report as the server writes them: sections of paragraphs with bold words and links,
// bullet and numbered lists, a quote and now and then a small table.
QString prose(qint64 bytes) {
    QString text = QStringLiteral("# Итоги встреч за квартал\n\n");
    for (int s = 0; text.toUtf8().size() < bytes; ++s) {
        text += QStringLiteral("## Раздел %1: %2\n\n").arg(s + 1).arg(phrase(s, 3));
        for (int p = 0; p < 3; ++p) {
            for (int k = 0; k < 5; ++k)
                text += sentences[(s + p + k) % sentences.size()] + u' ';
            text += QStringLiteral(
                        "Ответственный: **%1**, см. [план](https://example.com/plan/%2).\n\n")
                        .arg(phrase(s + p, 2))
                        .arg(s);
        }
        for (int i = 0; i < 4; ++i)
            text += QStringLiteral("- %1 — *%2*\n")
                        .arg(sentences[(s + i) % sentences.size()], phrase(i, 2));
        text += u'\n';
        for (int i = 0; i < 3; ++i)
            text += QStringLiteral("%1. %2\n")
                        .arg(i + 1)
                        .arg(sentences[(s * 2 + i) % sentences.size()]);
        text += QStringLiteral("\n> %1\n\n").arg(sentences[s % sentences.size()]);
        if (s % 4 == 0)
            text += table(4, 4, [&](int r, int c) { return phrase(s + r + c, 2); }) + u'\n';
    }
    return text;
}

// Every letter and digit in every font and style the reports use, for the warm-up.
QString warmUpReport() {
    QString letters = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюяabcdefghijklmnopqrstuvwxyz");
    letters += letters.toUpper() + QStringLiteral("0123456789 .,:;!?—«»()[]/%№-–");
    QString text;
    for (const char *prefix : {"# ", "## ", "### ", "", "- ", "1. ", "> "}) {
        text += QLatin1String(prefix) + letters + QStringLiteral(" *") + letters +
                QStringLiteral("* **") + letters + QStringLiteral("** `") + letters +
                QStringLiteral("` [") + letters + QStringLiteral("](https://example.com)\n\n");
    }
    text += QStringLiteral("| %1 |\n|---|\n| %1 **%1** *%1* |\n").arg(letters);
    return text;
}

struct Case {
    const char *name;
    std::function<QString()> markdown;
};

const std::vector<Case> &cases() {
    static const std::vector<Case> all{
        {"table-300x5",
         [] { return table(300, 5, [](int r, int c) { return phrase(r + c, 3); }); }},
        {"table-8000-rows", [] { return shortRowTable(8000); }},
        {"table-1MiB", [] { return shortRowTable(MiB / 8); }},
        {"word-1MB", [] { return QString(500 * 1000, u'ж'); }}, // 1 MB of UTF-8
        {"short-paragraphs-1MiB", [] { return shortParagraphs(MiB); }},
        {"nested-quotes-28KB", [] { return nestedQuotes(10000, 18 * 1024); }},
        {"sparse-table-50x200", [] { return sparseTable(); }},
        {"prose-1MiB", [] { return prose(MiB); }},
        {"report-2MB", [] { return largeReport(); }},
    };
    return all;
}

AnalysisReport reportOf(const QString &markdown) {
    AnalysisReport report;
    report.title = QStringLiteral("Отчёт");
    report.created_at = QStringLiteral("2024-05-06T10:00:00Z");
    report.markdown = markdown;
    return report;
}

// The view has drawn its first screen: painted after it had all it needs for the visible part.
class FirstScreen : public QObject {
public:
    explicit FirstScreen(ReportMarkdownView *view)
        : m_view(view) {
        view->installEventFilter(this);
    }
    bool shown() const { return m_shown; }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint && settled())
            m_shown = true;
        return false;
    }

private:
    bool settled() const {
        const QVariant settled = m_view->property("settled");
        return !settled.isValid() || settled.toBool();
    }

    ReportMarkdownView *m_view;
    bool m_shown = false;
};

// Runs the event loop until `done` or the time is up. Waits for events rather than polling for
// them, so that the waiting costs the main thread no time of its own.
void spin(const std::function<bool()> &done, qint64 timeoutMs) {
    QTimer tick; // wakes the loop up to look at `done` again
    tick.start(1);
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int runCase(const Case &benchCase) {
    // The report opens inside a window that is already on screen, as it does over a meeting's
    // transcript. The window's first showing, and fonts and glyphs, are paid before measuring.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(1000, 800);
    {
        auto *warm =
            new MeetingAnalysisReportView(reportOf(warmUpReport()), nullptr, {}, nullptr, &window);
        layout->addWidget(warm);
        window.show();
        spin([] { return false; }, 300);
        delete warm;
        spin([] { return false; }, 50);
    }
    const QString markdown = benchCase.markdown();
    const double kib = double(markdown.toUtf8().size()) / 1024;
    const qint64 rssBefore = ProcessMemory::statusKiB("VmRSS");

    BlockMeter meter;
    spin([] { return false; }, 20);
    meter.reset();

    QElapsedTimer clock;
    MeetingAnalysisReportView *view = nullptr;
    std::unique_ptr<FirstScreen> firstScreen;
    QTimer::singleShot(0, [&] {
        clock.start();
        view = new MeetingAnalysisReportView(reportOf(markdown), nullptr, {}, nullptr, &window);
        firstScreen = std::make_unique<FirstScreen>(view->findChild<ReportMarkdownView *>());
        layout->addWidget(view);
        view->show();
    });
    spin([&] { return firstScreen && firstScreen->shown(); }, 3600 * 1000);
    const double firstMs = double(clock.nsecsElapsed()) / 1e6;
    const double blockWall = meter.longestMs();
    const double blockCpu = meter.longestCpuMs();
    const double peakMiB = double(ProcessMemory::statusKiB("VmHWM") - rssBefore) / 1024;

    // Then read on: a page further every 30 ms for three seconds.
    meter.reset();
    auto *scroll = view->findChild<QScrollArea *>(QStringLiteral("reportScroll"));
    QElapsedTimer reading;
    reading.start();
    while (reading.elapsed() < 3000) {
        QScrollBar *bar = scroll->verticalScrollBar();
        bar->setValue(bar->value() + bar->pageStep());
        spin([] { return false; }, 30);
    }
    const double readingWall = meter.longestMs();
    const double readingCpu = meter.longestCpuMs();

    // Halfway down, the report made narrower and wider again, as when the split beside it is
    // dragged.
    {
        QScrollBar *bar = scroll->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        spin([] { return false; }, 300);
    }
    meter.reset();
    for (int width : {900, 800, 700, 800, 900, 1000}) {
        view->setFixedWidth(width);
        spin([] { return false; }, 60);
    }
    spin([] { return false; }, 500);
    const double resizeWall = meter.longestMs();
    const double resizeCpu = meter.longestCpuMs();

    // Closed: the view goes as the meeting page removes it, and the window runs on a while.
    spin([] { return false; }, 200);
    meter.reset();
    QTimer::singleShot(0, [&] { view->deleteLater(); });
    spin([] { return false; }, 1500);
    const double closeWall = meter.longestMs();
    const double closeCpu = meter.longestCpuMs();
    std::printf("RESULT %s %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n",
                benchCase.name, kib, firstMs, blockCpu, blockWall, peakMiB, readingCpu, readingWall,
                resizeCpu, resizeWall, closeCpu, closeWall);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && qstrcmp(argv[1], "--case") == 0) {
        // A runaway case must not take the shared machine's memory with it.
        const rlim_t limit = rlim_t(8) * 1024 * MiB;
        const rlimit cap{limit, limit};
        setrlimit(RLIMIT_AS, &cap);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform says so at every window size change.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            if (!message.contains(QLatin1String("propagateSizeHints")))
                std::fprintf(stderr, "%s\n", qPrintable(message));
        });
        QApplication app(argc, argv);
        for (const Case &benchCase : cases()) {
            if (qstrcmp(benchCase.name, argv[2]) == 0)
                return runCase(benchCase);
        }
        return 2;
    }

    QCoreApplication app(argc, argv);
    const qint64 timeoutMs = qEnvironmentVariableIntValue("REPORT_BENCH_TIMEOUT_S") > 0
                                 ? qEnvironmentVariableIntValue("REPORT_BENCH_TIMEOUT_S") * 1000LL
                                 : 300 * 1000LL;
    const int runs = qEnvironmentVariableIntValue("REPORT_BENCH_RUNS") > 0
                         ? qEnvironmentVariableIntValue("REPORT_BENCH_RUNS")
                         : 3;
    // Names on the command line run only those cases.
    const QStringList chosen = app.arguments().mid(1);
    double worst = 0;
    for (const Case &benchCase : cases()) {
        if (!chosen.isEmpty() && !chosen.contains(QLatin1String(benchCase.name)))
            continue;
        // Several runs: a block of ours shows in each of them, a pause of the machine in one.
        // Per run: KiB, first screen, block, wall, peak, reading on, resizing, closing.
        QList<QList<double>> figures;
        QString failure;
        for (int run = 0; run < runs && failure.isEmpty(); ++run) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--case"), QString::fromLatin1(benchCase.name)});
            const bool finished = child.waitForFinished(int(timeoutMs));
            if (!finished) {
                child.kill();
                child.waitForFinished();
            }
            const QList<QByteArray> fields =
                child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
            if (!finished || fields.value(0) != "RESULT" || fields.size() != 13) {
                failure = !finished ? QStringLiteral("not shown after %1 s").arg(timeoutMs / 1000)
                          : child.exitStatus() == QProcess::CrashExit
                              ? QStringLiteral("crashed (out of memory at the 8 GiB cap?)")
                              : QStringLiteral("failed with exit code %1").arg(child.exitCode());
                break;
            }
            QList<double> values;
            for (qsizetype field = 2; field < fields.size(); ++field)
                values << fields[field].toDouble();
            figures << values;
        }
        if (!failure.isEmpty()) {
            std::printf("%-22s %s\n", benchCase.name, qPrintable(failure));
            worst = std::max(worst, double(timeoutMs));
            continue;
        }
        const auto least = [&](int field) {
            double value = figures[0][field];
            for (const auto &run : figures)
                value = std::min(value, run[field]);
            return value;
        };
        const auto median = [&](int field) {
            QList<double> values;
            for (const auto &run : figures)
                values << run[field];
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        const double kib = figures[0][0];
        const double block = least(2);
        const double peakMiB = median(4);
        worst = std::max({worst, block, least(7), least(9)});
        std::printf("%-22s %7.1f KiB  first screen %8.1f ms  longest block %7.1f ms (wall %7.1f)  "
                    "peak +%6.1f MiB = %7.1f KiB/KiB  reading on: block %6.1f ms (wall %6.1f)  "
                    "resizing: block %6.1f ms (wall %6.1f)  closing: block %6.1f ms (wall %6.1f)\n",
                    benchCase.name, kib, median(1), block, least(3), peakMiB, peakMiB * 1024 / kib,
                    least(5), least(6), least(7), least(8), least(9), least(10));
        std::fflush(stdout);
    }
    std::printf("ratio %.2f\n", worst / blockFloorMs);
    return 0;
}
