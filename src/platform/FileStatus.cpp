/*
 * Examines paths with lstat and sorts their modes into four kinds through kindOf(). list() takes
 * the kind from the directory entry itself where the file system supplies it, which saves a stat
 * call per entry, and falls back to fstatat otherwise. readAll() leaves the read loop to
 * FileDescriptor and turns its errno result into a SystemError.
 */
#include "FileStatus.h"

#include "FileDescriptor.h"
#include "LocalizedError.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// None means that the file system did not report a type, not that the entry is of another kind;
// list() then asks for it.
std::optional<FileStatus::Kind> kindOfType(unsigned char type) {
    switch (type) {
    case DT_REG:
        return FileStatus::Kind::regular;
    case DT_DIR:
        return FileStatus::Kind::directory;
    case DT_LNK:
        return FileStatus::Kind::symbolicLink;
    case DT_UNKNOWN:
        return std::nullopt;
    default:
        return FileStatus::Kind::other;
    }
}
} // namespace

namespace FileStatus {

Kind kind(const QString &path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        throw SystemError(errno, path);
    return kindOf(st.st_mode);
}

std::optional<Kind> kindIfExists(const QString &path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        // ENOTDIR arises when a component before the last is not a folder, as in "notes.txt/x"
        // with a regular file notes.txt.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw SystemError(errno, path);
    }
    return kindOf(st.st_mode);
}

bool exists(const QString &path) {
    return kindIfExists(path).has_value();
}

bool isReadable(const QString &path) {
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

QList<Entry> list(const QString &folder, bool skipHidden) {
    const int fd = ::open(QFile::encodeName(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw SystemError(errno, folder);
    // From here closedir also closes `fd`. When fdopendir fails, the pointer is null and runs no
    // deleter, so the descriptor is closed separately below.
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(fd), &::closedir);
    if (!dir) {
        const int code = errno;
        ::close(fd);
        throw SystemError(code, folder);
    }
    QList<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                throw SystemError(errno, folder);
            break;
        }
        const char *name = entry->d_name;
        // "." and ".." are left out in either case; a name such as ".config" only with
        // `skipHidden`.
        if (name[0] == '.' &&
            (skipHidden || name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        std::optional<Kind> kind = kindOfType(entry->d_type);
        if (!kind) {
            struct stat st;
            // A failure here, for instance because the entry has vanished since it was read,
            // leaves the kind empty instead of ending the whole listing.
            if (::fstatat(::dirfd(dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                kind = kindOf(st.st_mode);
        }
        entries.append({QFile::decodeName(name), kind});
    }
    return entries;
}

Kind kindOf(unsigned int mode) {
    if (S_ISREG(mode))
        return Kind::regular;
    if (S_ISDIR(mode))
        return Kind::directory;
    if (S_ISLNK(mode))
        return Kind::symbolicLink;
    return Kind::other;
}

QByteArray readAll(const QString &path) {
    // O_NONBLOCK changes nothing for a regular file, but a FIFO in its place must not make the
    // reader wait for a writer that never comes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw SystemError(errno, path);
    QByteArray data;
    struct stat st;
    // The size only saves reallocations. Reading goes on to the end of the file, so one that has
    // grown or that reports size 0 is still read in full.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(qsizetype(st.st_size));
    if (const int code = FileDescriptor::readAll(fd, data, std::numeric_limits<qsizetype>::max())) {
        ::close(fd);
        throw SystemError(code, path);
    }
    ::close(fd);
    return data;
}

} // namespace FileStatus
