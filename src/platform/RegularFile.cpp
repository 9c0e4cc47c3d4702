#include "RegularFile.h"

#include "FileDescriptor.h"
#include "LocalizedError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why an item of this kind cannot be read as a file, or 0 when it can.
int kindError(mode_t mode) {
    if (S_ISREG(mode))
        return 0;
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

} // namespace

namespace RegularFile {

QByteArray read(const QString &path, qint64 limit, Links links) {
    const QByteArray name = QFile::encodeName(path);
    // Looked at first, so that a device is not even opened (opening some has effects); the
    // descriptor is checked again below, since the name may change in between.
    struct stat st;
    const int statResult =
        links == Links::refuse ? ::lstat(name.constData(), &st) : ::stat(name.constData(), &st);
    if (statResult != 0)
        throw SystemError(errno, path);
    if (links == Links::refuse && S_ISLNK(st.st_mode))
        throw SystemError(ELOOP, path);
    if (const int error = kindError(st.st_mode))
        throw SystemError(error, path);

    // O_NONBLOCK: a FIFO put in its place must not make the open wait for a writer.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(name.constData(), flags);
    if (fd < 0)
        throw SystemError(errno, path);
    auto fail = [&](int error) {
        ::close(fd);
        throw SystemError(error, path);
    };
    if (::fstat(fd, &st) != 0)
        fail(errno);
    if (const int error = kindError(st.st_mode))
        fail(error);
    if (st.st_size > limit)
        fail(EFBIG);

    QByteArray data;
    data.reserve(qsizetype(st.st_size));
    if (const int error = FileDescriptor::readAll(fd, data, limit))
        fail(error);
    ::close(fd);
    return data;
}

} // namespace RegularFile
