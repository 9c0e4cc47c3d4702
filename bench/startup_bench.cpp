// Cold start of the program to its first idle window, against a hello-world Qt Widgets window
// (bench/startup_hello.cpp) started the same way: a new process each time, the offscreen
// platform plugin, a private home whose settings remember a generated library of 1,000
// meetings. Both programs are told by CRM_STARTUP_PROBE to print the steady clock at the first
// moment their event loop has nothing left to do once a window is on screen, and to quit; a
// start is the time from just before the process is started to that moment.
//
// The two alternate (one untimed start of each first, to warm the file cache), so that a busy
// machine weighs on both alike; each run is printed, then both medians. The program's first
// window is what a user sees at every start: the sign-in screen, since no session outlives the
// program.
//
// Last line: "ratio N", the program's median over the hello-world window's. Goal: at most 1.2.
//
// Usage: startup_bench [runs]   (default 11 of each, at least 9)
#include "GeneratedLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int meetingCount = 1000;
constexpr int defaultRuns = 11;
constexpr int minimumRuns = 9;

qint64 steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Starts `program` and returns the milliseconds until it reported its first idle moment, or
// nothing when it failed to.
std::optional<double> timedStart(const QString &program, const QProcessEnvironment &environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 started = steadyNanoseconds();
    process.start(program, {});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "%s did not quit within a minute\n", qPrintable(program));
        return std::nullopt;
    }
    const QByteArray output = process.readAllStandardOutput();
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("first idle "))
            continue;
        bool ok = false;
        const qint64 idle = line.mid(11).trimmed().toLongLong(&ok);
        if (ok)
            return double(idle - started) / 1e6;
    }
    std::fprintf(stderr, "%s reported no idle moment (exit %d):\n%s\n", qPrintable(program),
                 process.exitCode(), process.readAllStandardError().constData());
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = std::max(argc > 1 ? std::atoi(argv[1]) : defaultRuns, minimumRuns);

    const QString buildDir = qEnvironmentVariableIsSet("CRM_BUILD_DIR")
                                 ? qEnvironmentVariable("CRM_BUILD_DIR")
                                 : QCoreApplication::applicationDirPath() + "/..";
    const QString program = QDir(buildDir).absoluteFilePath("bin/corvane-crm");
    const QString hello = QDir(buildDir).absoluteFilePath("bench/startup/startup_hello");
    for (const QString &path : {program, hello})
        if (!QFileInfo(path).isExecutable()) {
            std::fprintf(stderr, "no program at %s\n", qPrintable(path));
            return 1;
        }

    QTemporaryDir dir(QDir::tempPath() + "/startup-bench-XXXXXX");
    if (!dir.isValid())
        return 1;
    const QString home = dir.filePath("home");
    const QString library = home + "/Documents/Corvane CRM";
    std::printf("generating %d meetings in %s\n", meetingCount, qPrintable(library));
    std::fflush(stdout);
    GeneratedLibrary::generate(library, meetingCount);
    {
        QSettings settings(home + "/.config/CorvaneCRM/CorvaneCRM.conf", QSettings::IniFormat);
        settings.setValue("activeLibraryPath", library);
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.insert("XDG_STATE_HOME", home + "/.local/state");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("CRM_STARTUP_PROBE", "1");

    // Untimed: the first start of each reads the libraries, fonts and plugins from disk.
    if (!timedStart(hello, environment) || !timedStart(program, environment))
        return 1;

    std::vector<double> helloTimes;
    std::vector<double> programTimes;
    for (int run = 0; run < runs; ++run) {
        const std::optional<double> helloTime = timedStart(hello, environment);
        const std::optional<double> programTime = timedStart(program, environment);
        if (!helloTime || !programTime)
            return 1;
        helloTimes.push_back(*helloTime);
        programTimes.push_back(*programTime);
        std::printf("run %2d: hello-world %.1f ms, corvane-crm %.1f ms\n", run + 1, *helloTime,
                    *programTime);
        std::fflush(stdout);
    }

    const double helloMedian = median(helloTimes);
    const double programMedian = median(programTimes);
    std::printf("hello-world window: median %.1f ms (min %.1f) over %d starts\n", helloMedian,
                *std::min_element(helloTimes.begin(), helloTimes.end()), runs);
    std::printf("corvane-crm sign-in window: median %.1f ms (min %.1f) over %d starts\n",
                programMedian, *std::min_element(programTimes.begin(), programTimes.end()), runs);
    std::printf("ratio %.2f\n", programMedian / helloMedian);
    return 0;
}
