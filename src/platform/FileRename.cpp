#include "FileRename.h"

#include "LocalizedError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

void FileRename::replacing(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw SystemError(errno, to);
}

void FileRename::exclusive(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE) == 0)
        return;
    const int error = errno;
    // Some file systems (and old kernels) do not know the flag; a hard link refuses an existing
    // name just as well.
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
        return exclusiveByLink(from, to);
    throw SystemError(error, to);
}

void FileRename::exclusiveByLink(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::link(source.constData(), target.constData()) != 0)
        throw SystemError(errno, to);
    if (::unlink(source.constData()) != 0) {
        const int error = errno;
        ::unlink(target.constData()); // keep one name only: the move did not happen
        throw SystemError(error, to);
    }
}
