#include "AtomicFile.h"

#include "FileDescriptor.h"
#include "FileRename.h"
#include "LocalizedError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void syncFolder(const QByteArray &folder) {
    // Makes the rename itself durable; a folder that cannot be opened for this is no error.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

enum class Placing { replacing, exclusive };

void put(const QString &path, const QByteArray &data, Placing placing) {
    const QByteArray target = QFile::encodeName(path);
    struct stat st;
    if (placing == Placing::replacing && ::lstat(target.constData(), &st) == 0 &&
        S_ISLNK(st.st_mode))
        throw SystemError(ELOOP, path);

    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray temporary = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw SystemError(errno, path);

    auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw SystemError(code, path);
    };
    if (!FileDescriptor::writeAll(fd, data))
        fail(errno);
    if (::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        throw SystemError(code, path);
    }
    if (placing == Placing::exclusive) {
        try {
            FileRename::exclusive(QFile::decodeName(temporary), path);
        } catch (const SystemError &error) {
            ::unlink(temporary.constData());
            throw SystemError(error.code(), path);
        }
    } else if (::rename(temporary.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        throw SystemError(code, path);
    }
    syncFolder(folder);
}
} // namespace

namespace AtomicFile {

void write(const QString &path, const QByteArray &data) {
    put(path, data, Placing::replacing);
}

void create(const QString &path, const QByteArray &data) {
    put(path, data, Placing::exclusive);
}

} // namespace AtomicFile
