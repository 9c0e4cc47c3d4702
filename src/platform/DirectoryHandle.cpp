/*
 * Reaches folders by descriptor rather than by path text: open() turns one path into an O_PATH
 * descriptor, folder() steps down from it with openat, and the remaining methods use the
 * descriptor as the base of their *at calls. The path travels along only to word errors and is not
 * looked up again after open(). An O_PATH descriptor cannot be read, so entryNames() first gets a
 * readable one from openReadable().
 */
#include "DirectoryHandle.h"

#include "LocalizedError.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DirectoryHandle::Descriptor::~Descriptor() {
    if (value >= 0)
        ::close(value);
}

DirectoryHandle::DirectoryHandle(int fd, QString path)
    : m_fd(std::make_shared<const Descriptor>(fd))
    , m_path(std::move(path)) {}

DirectoryHandle DirectoryHandle::open(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw SystemError(errno, path);
    return DirectoryHandle(fd, path);
}

DirectoryHandle DirectoryHandle::folder(QStringView relative) const {
    // For "a//./b" the loop enters "a" and then "b"; with nothing to enter, the result is a copy
    // sharing this descriptor.
    DirectoryHandle current = *this;
    for (const QStringView component : relative.tokenize(u'/', Qt::SkipEmptyParts)) {
        if (component == u".")
            continue;
        const QString path = current.filePath(component.toString());
        if (component == u"..")
            throw SystemError(EINVAL, path);
        // O_NOFOLLOW with O_DIRECTORY: a symbolic link fails (ENOTDIR) instead of being entered.
        const int fd = ::openat(current.fd(), QFile::encodeName(component.toString()).constData(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw SystemError(errno, path);
        // The assignment drops the previous step's descriptor, which closes it unless another
        // handle still shares it.
        current = DirectoryHandle(fd, path);
    }
    return current;
}

QString DirectoryHandle::filePath(const QString &name) const {
    return m_path.endsWith(u'/') ? m_path + name : m_path + u'/' + name;
}

std::optional<FileStatus::Kind> DirectoryHandle::entryKind(const QString &name) const {
    struct stat st;
    if (::fstatat(fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw SystemError(errno, filePath(name));
    }
    return FileStatus::kindOf(st.st_mode);
}

QStringList DirectoryHandle::entryNames() const {
    const int readable = openReadable();
    DIR *listing = ::fdopendir(readable);
    if (!listing) {
        // fdopendir owns the descriptor only when it succeeds, so it is closed by hand here, with
        // errno saved first because close may change it.
        const int error = errno;
        ::close(readable);
        throw SystemError(error, m_path);
    }
    QStringList names;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        const dirent *entry = ::readdir(listing);
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.append(QFile::decodeName(name));
    }
    // Saved before closedir, which may change errno and which also closes `readable`.
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        throw SystemError(error, m_path);
    return names;
}

int DirectoryHandle::openReadable() const {
    const int readable = ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0)
        throw SystemError(errno, m_path);
    return readable;
}

QByteArray DirectoryHandle::createUnique(const QByteArray &prefix,
                                         const std::function<int(int, const char *)> &make,
                                         int *made, const QString &reported) const {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = prefix;
        // sizeof counts the terminating NUL, so 63 - 1 gives bounded(62), an index from 0 to 61.
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)];
        *made = make(fd(), name.constData());
        if (*made >= 0)
            return name;
        // Only a taken name is worth another try. After 100 taken names the caller gets EEXIST.
        if (errno != EEXIST)
            throw SystemError(errno, reported);
    }
    throw SystemError(EEXIST, reported);
}
