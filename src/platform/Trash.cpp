#include "Trash.h"

#include "FileDescriptor.h"
#include "FileRename.h"
#include "FolderMove.h"
#include "LocalizedError.h"
#include "PrivateFolder.h"
#include "UserFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Place {
    QString trash;
    // Where the "Path" of a .trashinfo is relative to; empty for the home Trash (absolute paths).
    QString topDir;
};

QString absolutePath(const QString &path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

QString parentOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

struct stat lstatOrThrow(const QString &path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        throw SystemError(errno, path);
    return st;
}

// A refusal of a Trash folder, saying why.
SystemError refused(const QString &text, const QString &path) {
    return SystemError::withText(text.arg(path), path);
}

// The home Trash. It may be a symbolic link of the user's own (to a folder on another disk, a
// common set-up): the link is followed once, and only to a real folder of this user.
QString homeTrash() {
    const QString home = UserFolders::dataHome() + QStringLiteral("/Trash");
    const QByteArray encoded = QFile::encodeName(home);
    struct stat link;
    if (::lstat(encoded.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return home;
    if (link.st_uid != ::getuid())
        throw refused(QStringLiteral("Ссылка на корзину «%1» принадлежит другому пользователю."),
                      home);
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
    if (length < 0 || length >= target.size())
        throw SystemError(length < 0 ? errno : ENAMETOOLONG, home);
    target.truncate(length);
    QString folder = QFile::decodeName(target);
    if (!folder.startsWith(u'/'))
        folder = parentOf(home) + u'/' + folder;
    folder = QDir::cleanPath(folder);
    struct stat st;
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        throw SystemError(errno, folder); // a disk that is not there: nothing is made in its place
    if (S_ISLNK(st.st_mode))
        throw refused(QStringLiteral("Корзина «%1» ведёт на другую символическую ссылку."), home);
    if (!S_ISDIR(st.st_mode))
        throw refused(QStringLiteral("Корзина «%1» ведёт не на папку."), home);
    if (st.st_uid != ::getuid())
        throw refused(QStringLiteral("Корзина «%1» ведёт на папку другого пользователя."), home);
    return folder;
}

// The device of the nearest folder above `path` that exists (the Trash may not exist yet).
dev_t deviceOfNearest(QString path) {
    for (;;) {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            return st.st_dev;
        if (path == u"/")
            throw SystemError(errno, path);
        path = parentOf(path);
    }
}

// The top folder of the volume that holds `folder`.
QString volumeTop(QString folder, dev_t device) {
    while (folder != u"/") {
        const QString up = parentOf(folder);
        struct stat st;
        if (::stat(QFile::encodeName(up).constData(), &st) != 0 || st.st_dev != device)
            break;
        folder = up;
    }
    return folder;
}

Place placeFor(const QString &item, const struct stat &st) {
    const QString home = homeTrash();
    if (deviceOfNearest(home) == st.st_dev)
        return {home, {}};

    const QString top = volumeTop(parentOf(item), st.st_dev);
    const QString base = top == u"/" ? QString() : top;
    const QString uid = QString::number(::getuid());
    struct stat shared;
    const QString sharedPath = base + QStringLiteral("/.Trash");
    // A shared Trash counts only as a real, sticky folder (not a link someone planted).
    if (::lstat(QFile::encodeName(sharedPath).constData(), &shared) == 0 &&
        S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX))
        return {sharedPath + u'/' + uid, top};
    return {base + QStringLiteral("/.Trash-") + uid, top};
}

QByteArray infoText(const QString &item, const QString &topDir) {
    QString recorded = item;
    if (!topDir.isEmpty())
        recorded = topDir == u"/" ? item.mid(1) : item.mid(topDir.size() + 1);
    return QByteArrayLiteral("[Trash Info]\nPath=") +
           QFile::encodeName(recorded).toPercentEncoding("/") +
           QByteArrayLiteral("\nDeletionDate=") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
           '\n';
}

// Reserves a name in the Trash by creating its .trashinfo exclusively; returns the name.
QString reserveName(const QString &trash, const QString &name, const QByteArray &info) {
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString candidate = attempt == 1 ? name : name + u'.' + QString::number(attempt);
        const QString infoPath =
            trash + QStringLiteral("/info/") + candidate + QStringLiteral(".trashinfo");
        const QByteArray infoName = QFile::encodeName(infoPath);
        const int fd = ::open(infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw SystemError(errno, infoPath);
        }
        struct stat st;
        if (::lstat(QFile::encodeName(trash + QStringLiteral("/files/") + candidate).constData(),
                    &st) == 0) {
            ::close(fd);
            ::unlink(infoName.constData());
            continue;
        }
        const bool written = FileDescriptor::writeAll(fd, info) && ::fsync(fd) == 0;
        const int error = errno;
        if (::close(fd) != 0 || !written) {
            ::unlink(infoName.constData());
            throw SystemError(written ? errno : error, infoPath);
        }
        return candidate;
    }
    throw SystemError(EEXIST, trash);
}
} // namespace

namespace Trash {

QString trashFor(const QString &path) {
    const QString item = absolutePath(path);
    return placeFor(item, lstatOrThrow(item)).trash;
}

QString moveToTrash(const BeneathPath &path) {
    const QString item = absolutePath(path.path());
    // The item is looked at, and later moved, through its folder reached below the base.
    const DirectoryHandle folder = path.openParent();
    const QByteArray itemName = QFile::encodeName(path.name());
    struct stat st;
    if (::fstatat(folder.fd(), itemName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw SystemError(errno, item);
    const Place place = placeFor(item, st);

    PrivateFolder::createPath(place.trash);
    const struct stat trash = lstatOrThrow(place.trash);
    // The Trash must be a real folder of ours (the home Trash's link is already followed).
    if (S_ISLNK(trash.st_mode))
        throw refused(QStringLiteral("Корзина «%1» — символическая ссылка, а не папка."),
                      place.trash);
    if (!S_ISDIR(trash.st_mode))
        throw SystemError(ENOTDIR, place.trash);
    if (trash.st_uid != ::getuid())
        throw refused(QStringLiteral("Корзина «%1» принадлежит другому пользователю."),
                      place.trash);
    PrivateFolder::createPath(place.trash + QStringLiteral("/files"));
    PrivateFolder::createPath(place.trash + QStringLiteral("/info"));

    const QString name = QFileInfo(item).fileName();
    const QString stored = reserveName(place.trash, name, infoText(item, place.topDir));
    const QString infoPath =
        place.trash + QStringLiteral("/info/") + stored + QStringLiteral(".trashinfo");
    const QString destination = place.trash + QStringLiteral("/files/") + stored;
    const BeneathPath from(folder, path.name());
    try {
        if (S_ISDIR(st.st_mode))
            FolderMove::exclusive(from, destination);
        else
            FileRename::exclusive(from, destination);
    } catch (...) {
        ::unlink(QFile::encodeName(infoPath).constData());
        throw;
    }

    // The item must now be where the .trashinfo says, and gone from where it was.
    struct stat moved;
    struct stat left;
    if (::lstat(QFile::encodeName(destination).constData(), &moved) != 0 ||
        moved.st_ino != st.st_ino ||
        ::fstatat(folder.fd(), itemName.constData(), &left, AT_SYMLINK_NOFOLLOW) == 0)
        throw SystemError(EIO, item);
    return destination;
}

} // namespace Trash
