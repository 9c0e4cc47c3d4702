#include "PrivateFolder.h"

#include "LocalizedError.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace PrivateFolder {

void create(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0)
        throw SystemError(errno, path);
    // A umask that takes owner bits away must not leave the folder unusable.
    if (::chmod(name.constData(), 0700) != 0)
        throw SystemError(errno, path);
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
