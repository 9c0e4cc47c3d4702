#include "FolderMove.h"

#include "LocalizedError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FolderMove {

void exclusive(const QString &from, const QString &to) {
    // A plain rename would silently replace an empty folder at the destination.
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
        return exclusiveByClaim(from, to);
    throw SystemError(error, to);
}

void exclusiveByClaim(const QString &from, const QString &to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    struct stat st;
    if (::lstat(source.constData(), &st) != 0)
        throw SystemError(errno, to);
    if (!S_ISDIR(st.st_mode))
        throw SystemError(ENOTDIR, to);
    // mkdir is exclusive; the empty folder it makes is ours, and rename may replace it. Should
    // someone fill it meanwhile, the rename fails with ENOTEMPTY and their content stays.
    if (::mkdir(target.constData(), 0700) != 0)
        throw SystemError(errno, to);
    if (::rename(source.constData(), target.constData()) != 0) {
        const int error = errno;
        ::rmdir(target.constData());
        throw SystemError(error, to);
    }
}

} // namespace FolderMove
