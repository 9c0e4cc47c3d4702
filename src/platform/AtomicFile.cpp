#include "AtomicFile.h"

#include "FileDescriptor.h"
#include "LocalizedError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char temporaryPrefix[] = ".";
constexpr char temporarySuffix[] = ".XXXXXX";
static_assert(AtomicFile::longestName ==
              NAME_MAX - qsizetype(sizeof temporaryPrefix - 1 + sizeof temporarySuffix - 1));

// The temporary file's name: the target's own name, cut at a UTF-8 character boundary when the
// whole would pass the limit on a name.
QByteArray temporaryName(QByteArray name) {
    if (name.size() > AtomicFile::longestName) {
        qsizetype end = AtomicFile::longestName;
        while (end > 0 && (uchar(name[end]) & 0xC0) == 0x80)
            --end;
        name.truncate(end);
    }
    return temporaryPrefix + name + temporarySuffix;
}

void syncFolder(const QByteArray &folder) {
    // Makes the rename itself durable; a folder that cannot be opened for this is no error.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

namespace AtomicFile {

void write(const QString &path, const QByteArray &data) {
    const QByteArray target = QFile::encodeName(path);
    struct stat st;
    if (::lstat(target.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        throw SystemError(ELOOP, path);

    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray temporary = folder + '/' + temporaryName(QFile::encodeName(info.fileName()));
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
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        throw SystemError(code, path);
    }
    syncFolder(folder);
}

} // namespace AtomicFile
