// The tool runner reading a tool that prints 256 MiB, with and without a progress handler (the
// line splitter). Prints throughput and how much the peak resident memory grew ("growth N" in
// MiB; target: N at most 8, as buffers are bounded to a few 4096-byte blocks whatever the tool
// prints), and no run blocks on a full pipe. The last line, "ratio N", is the runner's time for
// plain output over a plain read of the same output through a pipe in the same run.

#include "audio/AudioExtraction.h"

#include <QElapsedTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double run(const char *what, const QString &script, bool withProgress) {
    int progressCalls = 0;
    AudioExtraction::ProgressHandler progress;
    if (withProgress)
        progress = [&](int) { ++progressCalls; };
    QElapsedTimer timer;
    timer.start();
    AudioExtraction::runTool(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, {},
                             progress);
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%-34s %8.1f MiB/s  progress calls %d\n", what, 256 / seconds, progressCalls);
    return seconds;
}

// The floor: the same tool's output read through a pipe with plain reads, nothing kept.
double plainRead(const char *command) {
    QElapsedTimer timer;
    timer.start();
    FILE *pipe = ::popen(command, "r");
    if (!pipe)
        return 0;
    static char buffer[64 * 1024];
    while (std::fread(buffer, 1, sizeof buffer, pipe) > 0) {
    }
    ::pclose(pipe);
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%-34s %8.1f MiB/s\n", "plain read through a pipe", 256 / seconds);
    return seconds;
}

} // namespace

int main() {
    const long before = peakKiB();
    // Long lines without newlines: the pending line is dropped again and again.
    run("unterminated output", QStringLiteral("head -c 268435456 /dev/zero | tr '\\0' x"), true);
    // Short lines with progress reports among them.
    run("progress lines", QStringLiteral("yes 'PROGRESS 42' | head -c 268435456"), true);
    const double plain =
        run("plain output, no handler", QStringLiteral("head -c 268435456 /dev/zero"), false);
    const long growth = (peakKiB() - before) / 1024;
    std::printf("growth %ld\n", growth);
    const double floor = plainRead("head -c 268435456 /dev/zero");
    std::printf("ratio %.2f\n", floor > 0 ? plain / floor : 0.0);
    return 0;
}
