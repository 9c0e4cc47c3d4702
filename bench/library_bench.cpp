// Loads a generated library of 10,000 meetings and compares the time with just reading every
// "meeting.json" into memory. Prints the peak memory of the load; the last line is
// "ratio N" (load time over read time, medians of several runs).
#include "GeneratedLibrary.h"
#include "store/LibraryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int meetingCount = 10000;
constexpr int runs = 7;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A size from /proc/self/status in KiB ("VmHWM": the peak since the last reset, "VmRSS": now);
// 0 when unknown.
long statusKiB(const QByteArray &field) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
    return 0;
}

void resetPeak() {
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + "/library-bench-XXXXXX");
    if (!dir.isValid())
        return 1;
    const QString root = dir.filePath("Library");
    std::printf("generating %d meetings in %s\n", meetingCount, qPrintable(root));
    GeneratedLibrary::generate(root, meetingCount);
    const LibraryStore store(root);

    // The first load is untimed (it warms the cache for both measurements) and gives the
    // memory figure: the peak resident size while it runs, over the size before it.
    const long before = statusKiB("VmRSS");
    resetPeak();
    long loadPeak = 0;
    {
        const auto contents = store.load(false);
        loadPeak = statusKiB("VmHWM");
        if (contents.meetings.size() != meetingCount || contents.damagedCount != 0) {
            std::fprintf(stderr, "unexpected load: %lld meetings, %d damaged\n",
                         (long long)contents.meetings.size(), contents.damagedCount);
            return 1;
        }
    }

    std::vector<double> loadTimes;
    std::vector<double> readTimes;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        {
            const auto loaded = store.load(false);
            loadTimes.push_back(timer.nsecsElapsed() / 1e6);
        }

        timer.restart();
        qint64 bytes = 0;
        {
            QList<QByteArray> files;
            const QStringList names =
                QDir(root + "/Meetings").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &name : names) {
                QFile file(root + "/Meetings/" + name + "/meeting.json");
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                files.append(file.readAll());
                bytes += files.constLast().size();
            }
        }
        readTimes.push_back(timer.nsecsElapsed() / 1e6);
        if (bytes == 0)
            return 1;
    }

    const double load = median(loadTimes);
    const double read = median(readTimes);
    std::printf("load of %d meetings: %.1f ms (median of %d)\n", meetingCount, load, runs);
    std::printf("reading every meeting.json: %.1f ms (median of %d)\n", read, runs);
    std::printf("peak memory during load: %.1f MiB (%.1f MiB above the %.1f MiB before it)\n",
                loadPeak / 1024.0, (loadPeak - before) / 1024.0, before / 1024.0);
    std::printf("ratio %.2f\n", load / read);
    return 0;
}
