#include "PrivateFolder.h"

#include "LocalizedError.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFolder {

void create(const BeneathPath &place) {
    const DirectoryHandle parent = place.openParent();
    const QByteArray name = QFile::encodeName(place.name());
    if (::mkdirat(parent.fd(), name.constData(), 0700) != 0)
        throw SystemError(errno, place.path());
    // A umask that takes owner bits away must not leave the folder unusable. A folder without
    // them cannot be opened for reading by its owner, so it is opened as a path only (without
    // following a link, in case something took its place meanwhile) and changed through it.
    const int fd =
        ::openat(parent.fd(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 ||
        ::fchmodat(AT_FDCWD, QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(),
                   0700, 0) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw SystemError(error, place.path());
    }
    ::close(fd);
}

void createPath(const QString &path) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = clean.indexOf(u'/', from);
        const QString prefix = slash < 0 ? clean : clean.left(slash);
        if (::mkdir(QFile::encodeName(prefix).constData(), 0700) == 0) {
            ::chmod(QFile::encodeName(prefix).constData(), 0700);
        } else {
            const int error = errno;
            struct stat st;
            // An existing folder (or a link to one) is fine; anything else ends here.
            if (error != EEXIST || ::stat(QFile::encodeName(prefix).constData(), &st) != 0 ||
                !S_ISDIR(st.st_mode))
                throw SystemError(error == EEXIST ? ENOTDIR : error, prefix);
        }
        if (slash < 0)
            return;
        from = slash + 1;
    }
}

} // namespace PrivateFolder
