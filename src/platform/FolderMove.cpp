#include "FolderMove.h"

#include "LocalizedError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FolderMove {

void exclusive(const BeneathPath &from, const BeneathPath &to) {
    // A plain rename would silently replace an empty folder at the destination.
    const DirectoryHandle fromFolder = from.openParent();
    const DirectoryHandle toFolder = to.openParent();
    if (::renameat2(fromFolder.fd(), QFile::encodeName(from.name()).constData(), toFolder.fd(),
                    QFile::encodeName(to.name()).constData(), RENAME_NOREPLACE) == 0)
        return;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
        return exclusiveByClaim(from, to);
    throw SystemError(error, to.path());
}

void exclusiveByClaim(const BeneathPath &from, const BeneathPath &to) {
    const DirectoryHandle fromFolder = from.openParent();
    const DirectoryHandle toFolder = to.openParent();
    const QByteArray source = QFile::encodeName(from.name());
    const QByteArray target = QFile::encodeName(to.name());
    struct stat st;
    if (::fstatat(fromFolder.fd(), source.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw SystemError(errno, to.path());
    if (!S_ISDIR(st.st_mode))
        throw SystemError(ENOTDIR, to.path());
    // mkdir is exclusive; the empty folder it makes is ours, and rename may replace it. Should
    // someone fill it meanwhile, the rename fails with ENOTEMPTY and their content stays.
    if (::mkdirat(toFolder.fd(), target.constData(), 0700) != 0)
        throw SystemError(errno, to.path());
    if (::renameat(fromFolder.fd(), source.constData(), toFolder.fd(), target.constData()) != 0) {
        const int error = errno;
        ::unlinkat(toFolder.fd(), target.constData(), AT_REMOVEDIR);
        throw SystemError(error, to.path());
    }
}

} // namespace FolderMove
