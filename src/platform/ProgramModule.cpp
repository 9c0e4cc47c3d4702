#include "ProgramModule.h"

#include "BundleLocations.h"
#include "InstallationError.h"
#include "LoaderMessage.h"
#include "ModuleImage.h"
#include "SystemLibraries.h"

#include "platform/ProgramBuild.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace {

Q_LOGGING_CATEGORY(lcProgramModule, "corvane.module")

// A module refused: the error for every caller, and whether it is a verdict on the file itself,
// which holds until the program starts again. Anything else (a passing lack of descriptors or
// memory, a system library missing) may be over by the next use, which tries again.
struct Refusal {
    InstallationError error;
    bool lasting;
};

Refusal momentary(int code, const QString &path, const QString &detail) {
    return {InstallationError::momentaryFailure(code, path, detail), false};
}

Refusal damaged(const QString &path, const QString &detail, bool lasting = true) {
    return {InstallationError(InstallationError::damaged, path, detail), lasting};
}

// Why the loader did not load the module at `path` (opened as `loaderPath`). Its file passed the
// checks, so a library it links or a passing state is most likely at fault; what names neither
// is laid to the module, though not for good.
Refusal loaderRefusal(const QString &path, const QByteArray &loaderPath,
                      const LoaderMessage &message, std::initializer_list<const char *> needed) {
    if (const int code = message.momentaryCode())
        return momentary(code, path, message.text());
    if (std::optional<InstallationError> fault =
            SystemLibraries::blame(message, loaderPath, needed))
        return {*fault, false};
    return damaged(path, message.text(), false);
}

bool readAt(int fd, quint64 offset, void *data, quint64 size, int &error) {
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t count = pread(fd, bytes, size, off_t(offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            error = errno;
        if (count <= 0)
            return false;
        bytes += count;
        offset += quint64(count);
        size -= quint64(count);
    }
    return true;
}

// The module's function, or the Refusal why not.
void *open(const QString &path, const char *symbol, std::initializer_list<const char *> needed) {
    // Links are followed (a test's bundle links the build's modules); what counts is the file
    // the descriptor reaches. O_NONBLOCK: opening a FIFO waits for no writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        const QString detail = QString::fromLocal8Bit(std::strerror(code));
        if (code == ENOENT)
            throw Refusal{InstallationError(InstallationError::missing, path, detail), true};
        if (InstallationError::isMomentary(code))
            throw momentary(code, path, detail);
        throw damaged(path, detail);
    }
    bool keep = false;
    const auto closeUnlessKept = qScopeGuard([&] {
        if (!keep)
            ::close(fd);
    });

    struct stat status;
    if (fstat(fd, &status) != 0) {
        const int code = errno;
        throw InstallationError::isMomentary(code)
            ? momentary(code, path, QStringLiteral("fstat"))
            : damaged(path, QString::fromLocal8Bit(std::strerror(code)));
    }
    if (!S_ISREG(status.st_mode))
        throw damaged(path, QStringLiteral("not a regular file"));
    int readError = 0;
    const auto read = [fd, &readError](quint64 offset, void *data, quint64 size) {
        return readAt(fd, offset, data, size, readError);
    };
    const ModuleImage::Verdict verdict =
        ModuleImage::inspect(quint64(status.st_size), read, programBuild);
    // A read that failed for a passing reason judged nothing.
    if (InstallationError::isMomentary(readError))
        throw momentary(readError, path, QStringLiteral("read"));
    switch (verdict) {
    case ModuleImage::Verdict::whole:
        break;
    case ModuleImage::Verdict::damaged:
        throw damaged(path, QStringLiteral("not a whole shared object"));
    case ModuleImage::Verdict::otherBuild:
        throw Refusal{
            InstallationError(InstallationError::otherBuild, path,
                              QStringLiteral("not of the build ") + QLatin1String(programBuild)),
            true};
    }

    // The file mapped is the file checked, whatever replaces the path meanwhile. The descriptor
    // stays open for good, as the module stays loaded: the loader knows the module by this
    // name, which must never come to mean another file.
    const QByteArray descriptorPath = "/proc/self/fd/" + QByteArray::number(fd);
    void *module = dlopen(descriptorPath.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        throw loaderRefusal(path, descriptorPath, LoaderMessage::take(), needed);
    keep = true;
    void *function = dlsym(module, symbol);
    if (!function)
        throw damaged(path, QStringLiteral("no function ") + QLatin1String(symbol));
    return function;
}

} // namespace

namespace ProgramModule {

void *entry(const QString &name, const char *symbol, std::initializer_list<const char *> needed) {
    // A module loaded, or refused for what its file is, stays so until the program starts
    // again; callers on other threads wait for the one that loads it.
    static QMutex mutex;
    static QHash<QByteArray, std::variant<void *, InstallationError>> opened;
    const QMutexLocker lock(&mutex);
    const QByteArray key = name.toUtf8() + '\0' + symbol;
    auto found = opened.constFind(key);
    if (found == opened.constEnd()) {
        const QString path = BundleLocations::auxiliaryExecutable(name);
        try {
            found = opened.insert(key, open(path, symbol, needed));
        } catch (const Refusal &refusal) {
            qCWarning(lcProgramModule, "Refused the module %s: %s", qPrintable(path),
                      qPrintable(refusal.error.detail().isEmpty()
                                     ? refusal.error.localizedDescription()
                                     : refusal.error.detail()));
            if (!refusal.lasting)
                throw refusal.error;
            found = opened.insert(key, refusal.error);
        }
    }
    if (const auto *error = std::get_if<InstallationError>(&*found))
        throw *error;
    return std::get<void *>(*found);
}

} // namespace ProgramModule
