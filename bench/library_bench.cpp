// Opens a generated library as the program does at every opening (the validating load, then the
// sweep of abandoned scratch folders, which the window runs in the background once it shows the
// library) and compares the time with the floor: a plain POSIX read of the same files (list
// "Meetings", then open, fstat and read every "meeting.json"). Prints the peak memory of the
// opening. Both are timed several times, warm (the first opening, untimed, warms the cache for
// both), and the least of the runs counts: a busy machine only ever adds to a run. Wall-clock and
// processor time are both given; the load reads on several threads, so its processor time is that
// of all of them. Last line: "ratio N", the opening's wall-clock time over the floor's (goal: at
// most 2).
//
// Usage: library_bench [meetings]   (default: 10000)
#include "GeneratedLibrary.h"
#include "ProcessMemory.h"
#include "store/LibraryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
constexpr int defaultMeetingCount = 10000;
constexpr int runs = 7;

// The processor time of the whole process: the load's helper threads count too.
double processMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// What the program does on every opening of a library folder.
size_t openLibrary(const LibraryStore &store) {
    const size_t count = size_t(store.load(false).meetings.size());
    store.removeAbandonedWork();
    return count;
}

// The floor: every meeting's description read whole with plain system calls.
qint64 readPlainly(const QString &root) {
    const QByteArray meetings = QFile::encodeName(root + "/Meetings");
    DIR *folder = opendir(meetings.constData());
    if (!folder)
        return 0;
    qint64 bytes = 0;
    std::vector<char> buffer;
    while (const dirent *entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray path = meetings + '/' + entry->d_name + "/meeting.json";
        const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status {};
        if (fstat(fd, &status) == 0) {
            buffer.resize(size_t(status.st_size));
            const ssize_t got = read(fd, buffer.data(), buffer.size());
            if (got > 0)
                bytes += got;
        }
        close(fd);
    }
    closedir(folder);
    return bytes;
}

struct Timing {
    double wall = 1e300;
    double processor = 1e300;
};

template <typename Work>
void time(Timing &least, Work work) {
    QElapsedTimer timer;
    const double cpu = processMs();
    timer.start();
    work();
    least.wall = std::min(least.wall, timer.nsecsElapsed() / 1e6);
    least.processor = std::min(least.processor, processMs() - cpu);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int meetingCount =
        argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : defaultMeetingCount;
    QTemporaryDir dir(QDir::tempPath() + "/library-bench-XXXXXX");
    if (!dir.isValid() || meetingCount <= 0)
        return 1;
    const QString root = dir.filePath("Library");
    std::printf("generating %d meetings in %s\n", meetingCount, qPrintable(root));
    GeneratedLibrary::generate(root, meetingCount);
    const LibraryStore store(root);

    // The first opening is untimed (it warms the cache for both measurements) and gives the
    // memory figure: the peak resident size while it runs, over the size before it.
    const qint64 before = ProcessMemory::statusKiB("VmRSS");
    ProcessMemory::resetPeak();
    const size_t opened = openLibrary(store);
    const qint64 peak = ProcessMemory::statusKiB("VmHWM");
    if (opened != size_t(meetingCount)) {
        std::fprintf(stderr, "unexpected opening: %zu meetings\n", opened);
        return 1;
    }

    Timing opening;
    Timing floor;
    for (int run = 0; run < runs; ++run) {
        time(opening, [&] { openLibrary(store); });
        time(floor, [&] {
            if (readPlainly(root) == 0)
                std::exit(1);
        });
    }

    std::printf("opening %d meetings: %.1f ms (processor %.1f ms), least of %d\n", meetingCount,
                opening.wall, opening.processor, runs);
    std::printf("plain read of every meeting.json: %.1f ms (processor %.1f ms), least of %d\n",
                floor.wall, floor.processor, runs);
    std::printf("processor-time ratio %.2f\n", opening.processor / floor.processor);
    std::printf("peak memory during the opening: %.1f MiB (%.1f MiB above the %.1f MiB before it, "
                "%.0f bytes per meeting)\n",
                peak / 1024.0, (peak - before) / 1024.0, before / 1024.0,
                (peak - before) * 1024.0 / meetingCount);
    std::printf("ratio %.2f\n", opening.wall / floor.wall);
    return 0;
}
