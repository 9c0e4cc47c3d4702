#include "FileRename.h"

#include "LocalizedError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The two folders and names of a rename, each folder reached once.
struct Ends {
    Ends(const BeneathPath &from, const BeneathPath &to)
        : fromFolder(from.openParent())
        , toFolder(to.openParent())
        , fromName(QFile::encodeName(from.name()))
        , toName(QFile::encodeName(to.name())) {}
    DirectoryHandle fromFolder;
    DirectoryHandle toFolder;
    QByteArray fromName;
    QByteArray toName;
};
} // namespace

void FileRename::replacing(const BeneathPath &from, const BeneathPath &to) {
    const Ends ends(from, to);
    if (::renameat(ends.fromFolder.fd(), ends.fromName.constData(), ends.toFolder.fd(),
                   ends.toName.constData()) != 0)
        throw SystemError(errno, to.path());
}

void FileRename::exclusive(const BeneathPath &from, const BeneathPath &to) {
    const Ends ends(from, to);
    if (::renameat2(ends.fromFolder.fd(), ends.fromName.constData(), ends.toFolder.fd(),
                    ends.toName.constData(), RENAME_NOREPLACE) == 0)
        return;
    const int error = errno;
    // Some file systems (and old kernels) do not know the flag; a hard link refuses an existing
    // name just as well.
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
        return exclusiveByLink(from, to);
    throw SystemError(error, to.path());
}

void FileRename::exclusiveByLink(const BeneathPath &from, const BeneathPath &to) {
    const Ends ends(from, to);
    if (::linkat(ends.fromFolder.fd(), ends.fromName.constData(), ends.toFolder.fd(),
                 ends.toName.constData(), 0) != 0)
        throw SystemError(errno, to.path());
    if (::unlinkat(ends.fromFolder.fd(), ends.fromName.constData(), 0) != 0) {
        const int error = errno;
        // keep one name only: the move did not happen
        ::unlinkat(ends.toFolder.fd(), ends.toName.constData(), 0);
        throw SystemError(error, to.path());
    }
}
