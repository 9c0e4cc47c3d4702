#include "ProgramModule.h"

#include "BundleLocations.h"
#include "InstallationError.h"
#include "ModuleImage.h"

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

bool readAt(int fd, quint64 offset, void *data, quint64 size) {
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t count = pread(fd, bytes, size, off_t(offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes += count;
        offset += quint64(count);
        size -= quint64(count);
    }
    return true;
}

void *open(const QString &path, const char *symbol) {
    // Links are followed (a test's bundle links the build's modules); what counts is the file
    // the descriptor reaches. O_NONBLOCK: opening a FIFO waits for no writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        throw InstallationError(code == ENOENT ? InstallationError::missing
                                               : InstallationError::damaged,
                                path, QString::fromLocal8Bit(std::strerror(code)));
    }
    bool keep = false;
    const auto closeUnlessKept = qScopeGuard([&] {
        if (!keep)
            ::close(fd);
    });

    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        throw InstallationError(InstallationError::damaged, path,
                                QStringLiteral("not a regular file"));
    const auto read = [fd](quint64 offset, void *data, quint64 size) {
        return readAt(fd, offset, data, size);
    };
    switch (ModuleImage::inspect(quint64(status.st_size), read, programBuild)) {
    case ModuleImage::Verdict::whole:
        break;
    case ModuleImage::Verdict::damaged:
        throw InstallationError(InstallationError::damaged, path,
                                QStringLiteral("not a whole shared object"));
    case ModuleImage::Verdict::otherBuild:
        throw InstallationError(InstallationError::otherBuild, path,
                                QStringLiteral("not of the build ") + QLatin1String(programBuild));
    }

    // The file mapped is the file checked, whatever replaces the path meanwhile. The descriptor
    // stays open for good, as the module stays loaded: the loader knows the module by this
    // name, which must never come to mean another file.
    const QByteArray descriptorPath = "/proc/self/fd/" + QByteArray::number(fd);
    void *module = dlopen(descriptorPath.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        throw InstallationError(InstallationError::damaged, path,
                                QString::fromLocal8Bit(dlerror()));
    keep = true;
    void *function = dlsym(module, symbol);
    if (!function)
        throw InstallationError(InstallationError::damaged, path,
                                QStringLiteral("no function ") + QLatin1String(symbol));
    return function;
}

} // namespace

namespace ProgramModule {

void *entry(const QString &name, const char *symbol) {
    // Each module is judged once: one refused stays refused until the program starts again, and
    // callers on other threads wait for the one that loads it.
    static QMutex mutex;
    static QHash<QByteArray, std::variant<void *, InstallationError>> opened;
    const QMutexLocker lock(&mutex);
    const QByteArray key = name.toUtf8() + '\0' + symbol;
    auto found = opened.constFind(key);
    if (found == opened.constEnd()) {
        const QString path = BundleLocations::auxiliaryExecutable(name);
        try {
            found = opened.insert(key, open(path, symbol));
        } catch (const InstallationError &error) {
            qCWarning(lcProgramModule, "Refused the module %s: %s", qPrintable(path),
                      qPrintable(error.detail()));
            found = opened.insert(key, error);
        }
    }
    if (const auto *error = std::get_if<InstallationError>(&*found))
        throw *error;
    return std::get<void *>(*found);
}

} // namespace ProgramModule
