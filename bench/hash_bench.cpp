// Checks a 200 MiB update package the way the update client does (size, then read and SHA-256
// digest) and compares the time with `sha256sum` on the same file, both from the page cache.
// The runs alternate; the last line is "ratio N" (our median time over sha256sum's).
#include "update/CRMUpdate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr qint64 packageSize = 200 * 1024 * 1024;
constexpr int runs = 7;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "hash_bench: %s\n", what);
    std::exit(1);
}

void writePackage(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot write the package");
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(20260601);
    for (qint64 written = 0; written < packageSize; written += block.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block) != block.size())
            fail("cannot write the package");
    }
}

// sha256sum's digest of the file, and the time it took.
QString sha256sum(const QString &path, double *seconds) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("sha256sum"), {path});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        fail("sha256sum did not run");
    *seconds = timer.nsecsElapsed() / 1e9;
    return QString::fromLatin1(process.readAllStandardOutput().left(64));
}

double ours(const QString &path, const CRMUpdate::Release::Package &package) {
    QElapsedTimer timer;
    timer.start();
    try {
        CRMUpdate::verifyPackage(path, package);
    } catch (...) {
        fail("the package check refused the package");
    }
    return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        fail("no temporary folder");
    const QString path = folder.filePath(QStringLiteral("Corvane-CRM-9.9.9-linux.deb"));
    writePackage(path);

    double seconds = 0;
    CRMUpdate::Release::Package package;
    package.size = packageSize;
    package.sha256 = sha256sum(path, &seconds); // also brings the file into the page cache
    ours(path, package);

    std::vector<double> theirs;
    std::vector<double> mine;
    for (int i = 0; i < runs; ++i) {
        mine.push_back(ours(path, package));
        sha256sum(path, &seconds);
        theirs.push_back(seconds);
    }
    const double a = median(mine);
    const double b = median(theirs);
    const double mib = packageSize / (1024.0 * 1024.0);
    std::printf("package %.0f MiB, %d alternated runs each\n", mib, runs);
    std::printf("package check (read + SHA-256): median %.3f s, %.0f MiB/s\n", a, mib / a);
    std::printf("sha256sum:                      median %.3f s, %.0f MiB/s\n", b, mib / b);
    std::printf("ratio %.2f\n", a / b);
    return 0;
}
