#include "AudioExtraction.h"

#include "platform/BundleLocations.h"
#include "platform/ChildProcessRegistry.h"
#include "platform/FileRename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace AudioExtraction {

namespace {

constexpr qsizetype chunkSize = 4096;
// Where a child finds its files folder (see toolFile()).
constexpr int filesDescriptor = 3;
constexpr qsizetype tailLimit = 4096;
constexpr qsizetype pendingLimit = 4096;
const QByteArray progressPrefix = QByteArrayLiteral("PROGRESS ");

// "PROGRESS n": an optional sign and base-10 digits, nothing else. Values beyond the range of
// an int saturate instead of overflowing; the handler gets 0..100.
std::optional<int> progressValue(const QByteArray &line) {
    if (!line.startsWith(progressPrefix))
        return std::nullopt;
    const QByteArray number = line.mid(progressPrefix.size());
    qsizetype i = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
        negative = number[i] == '-';
        ++i;
    }
    if (i == number.size())
        return std::nullopt;
    long long value = 0;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value < 1000) // anything above 100 clamps alike; stop growing long before overflow
            value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    return int(qBound(0LL, value, 100LL));
}

// A progress handler's view of the output: complete lines, with a bounded remainder.
class LineSplitter {
public:
    explicit LineSplitter(const ProgressHandler &progress)
        : m_progress(progress) {}

    void feed(const char *data, qsizetype size) {
        m_pending.append(data, size);
        qsizetype start = 0;
        for (qsizetype newline; (newline = m_pending.indexOf('\n', start)) >= 0;
             start = newline + 1) {
            if (auto value = progressValue(m_pending.mid(start, newline - start)))
                m_progress(*value);
        }
        m_pending.remove(0, start);
        if (m_pending.size() > pendingLimit)
            m_pending.clear();
    }

private:
    const ProgressHandler &m_progress;
    QByteArray m_pending;
};

// A line that FFmpeg prints when "-map 0:a:0" finds no audio: "Stream map '0:a:0' matches no
// streams." Only the tool's own line counts: a path printed in another message may hold the
// same words.
bool isNoStreamsLine(const QString &line) {
    static const QString bare = QStringLiteral("matches no streams");
    if (line == bare || line == bare + u'.')
        return true;
    return line.startsWith(QLatin1String("Stream map '")) &&
           (line.endsWith(QLatin1String("' matches no streams.")) ||
            line.endsWith(QLatin1String("' matches no streams"))) &&
           line.count(u'\'') == 2;
}

void closeQuietly(int fd) {
    if (fd >= 0)
        ::close(fd);
}

} // namespace

bool isExecutableFile(const QString &path) {
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(native.constData(), X_OK) == 0;
}

std::optional<QString> locateFFmpeg(const QString &bundled, const QStringList &folders,
                                    const QString &pathVariable) {
    if (isExecutableFile(bundled))
        return bundled;
    QStringList candidates = folders;
    for (const QString &entry : pathVariable.split(u':', Qt::SkipEmptyParts)) {
        // Relative entries (".", "bin", "~/tools") would make the result depend on where the
        // program was started from: only absolute folders are searched.
        if (entry.startsWith(u'/'))
            candidates.append(entry);
    }
    for (const QString &folder : std::as_const(candidates)) {
        const QString candidate = folder + QStringLiteral("/ffmpeg");
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> locateFFmpeg() {
    return locateFFmpeg(BundleLocations::auxiliaryExecutable(QStringLiteral("ffmpeg")),
                        {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")},
                        QString::fromLocal8Bit(qgetenv("PATH")));
}

std::optional<QString> locateFFprobe(const QString &ffmpeg) {
    const QString candidate = QFileInfo(ffmpeg).absolutePath() + QStringLiteral("/ffprobe");
    if (isExecutableFile(candidate))
        return candidate;
    return std::nullopt;
}

Failure classifyFailure(const QString &outputText, bool withProgress) {
    const QStringList lines = outputText.split(u'\n');
    for (const QString &line : lines) {
        if (isNoStreamsLine(line.trimmed()))
            return Failure(Failure::noAudio);
    }
    for (const QString &line : lines) {
        if (line.trimmed() == QLatin1String("transcript-empty"))
            return Failure(Failure::noSpeech);
    }
    if (!withProgress)
        return Failure(Failure::ffmpeg, outputText);
    QStringList kept;
    for (const QString &line : outputText.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("PROGRESS ")))
            kept.append(line);
    }
    return Failure(Failure::transcriptionFailed, kept.join(u'\n'));
}

QString toolFile(const QString &name) {
    return QStringLiteral("/proc/self/fd/3/") + name;
}

QStringList ffmpegBaseArguments(bool stopOnError) {
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                          QStringLiteral("error"), QStringLiteral("-nostdin"),
                          QStringLiteral("-n")};
    if (stopOnError)
        arguments += QStringLiteral("-xerror");
    arguments += {QStringLiteral("-abort_on"), QStringLiteral("empty_output")};
    return arguments;
}

QStringList inputArguments(const QString &demuxer, const QString &name) {
    return {QStringLiteral("-protocol_whitelist"),
            QStringLiteral("file"),
            QStringLiteral("-f"),
            demuxer,
            QStringLiteral("-i"),
            name};
}

QString toolInput(const DirectoryHandle &folder, const QString &source, const QString &name) {
    const QByteArray target = QFile::encodeName(QFileInfo(source).absoluteFilePath());
    if (::symlinkat(target.constData(), folder.fd(), QFile::encodeName(name).constData()) != 0)
        throw SystemError(errno, folder.filePath(name));
    return name;
}

QString runTool(const QString &executable, const QStringList &arguments, const QString &directory,
                const ProgressHandler &progress, const std::optional<DirectoryHandle> &files) {
    const QByteArray program = QFile::encodeName(executable);
    QList<QByteArray> argumentBytes;
    argumentBytes.reserve(arguments.size() + 1);
    argumentBytes.append(program);
    for (const QString &argument : arguments)
        argumentBytes.append(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Close-on-exec: a child started at the same time by another thread must not inherit the
    // write end, or this reader would never see the end of output.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw SystemError(errno, executable);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    const QByteArray workingFolder = QFile::encodeName(directory);
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.constData());
    // The files folder becomes descriptor 3 of the child (a copy above the standard ones, so
    // that the move to 3 always takes place and clears close-on-exec).
    int filesFd = -1;
    if (files) {
        filesFd = ::fcntl(files->fd(), F_DUPFD_CLOEXEC, 10);
        if (filesFd < 0) {
            const int error = errno;
            posix_spawn_file_actions_destroy(&actions);
            closeQuietly(pipeFds[0]);
            closeQuietly(pipeFds[1]);
            throw SystemError(error, files->path());
        }
        posix_spawn_file_actions_adddup2(&actions, filesFd, filesDescriptor);
        if (directory.isEmpty())
            posix_spawn_file_actions_addfchdir_np(&actions, filesFd);
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A group of its own: ending the tool at quit also ends whatever it started.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int spawnError =
        ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeQuietly(pipeFds[1]);
    closeQuietly(filesFd);
    if (spawnError != 0) {
        closeQuietly(pipeFds[0]);
        throw SystemError(spawnError, executable);
    }
    const bool registered = ChildProcessRegistry::add(pid);
    if (!registered)
        ChildProcessRegistry::endGroup(pid); // the program is quitting

    QByteArray tail;
    std::optional<LineSplitter> lines;
    if (progress)
        lines.emplace(progress);
    char buffer[chunkSize];
    for (;;) {
        const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break; // end of output; a failing read ends it too
        tail.append(buffer, count);
        if (tail.size() > tailLimit)
            tail.remove(0, tail.size() - tailLimit);
        if (lines)
            lines->feed(buffer, count);
    }
    closeQuietly(pipeFds[0]);

    // Wait without reaping first: while the child is registered its pid must stay ours.
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    if (registered)
        ChildProcessRegistry::remove(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!registered)
        throw SystemError(ECANCELED, executable);

    const QString text = QString::fromUtf8(tail).trimmed();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return text;
    throw classifyFailure(text, bool(progress));
}

namespace {
// resolvingSymlinksInPath: a missing last component keeps its name under its resolved folder.
QString resolvedPath(const QString &path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    return QDir::cleanPath(folder + u'/' + info.fileName());
}
} // namespace

void checkOutput(const QString &source, const BeneathPath &destination, bool replaceExisting) {
    if (!replaceExisting) {
        // Not following a link: a dangling symbolic link at the destination still takes the
        // name. A folder that cannot be reached makes the work fail later with its own error.
        std::optional<FileStatus::Kind> existing;
        try {
            existing = destination.openParent().entryKind(destination.name());
        } catch (const SystemError &) {
        }
        if (existing)
            throw Failure(Failure::destinationExists);
    }
    if (resolvedPath(source) == resolvedPath(destination.path()))
        throw Failure(Failure::sameFile);
}

void moveOutput(const BeneathPath &from, const BeneathPath &to, bool replace) {
    try {
        if (replace)
            FileRename::replacing(from, to);
        else
            FileRename::exclusive(from, to);
    } catch (const SystemError &error) {
        if (error.code() == EEXIST)
            throw Failure(Failure::destinationExists);
        throw;
    }
}

} // namespace AudioExtraction
