#include "AtomicFile.h"

#include "FileDescriptor.h"
#include "FileRename.h"
#include "LocalizedError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int randomLetters = 6;
static_assert(AtomicFile::longestName == NAME_MAX - (1 + 1 + randomLetters));

// The start of a temporary file's name: "." + the target's own name, cut at a UTF-8 character
// boundary when the whole would pass the limit on a name, + ".".
QByteArray temporaryStem(QByteArray name) {
    if (name.size() > AtomicFile::longestName) {
        qsizetype end = AtomicFile::longestName;
        while (end > 0 && (uchar(name[end]) & 0xC0) == 0x80)
            --end;
        name.truncate(end);
    }
    return '.' + name + '.';
}

void syncFolder(const DirectoryHandle &folder) {
    // Makes the rename itself durable; a folder that cannot be opened for this is no error.
    try {
        const int fd = folder.openReadable();
        ::fsync(fd);
        ::close(fd);
    } catch (const SystemError &) {
    }
}

// Writes all of `data` to `fd` and flushes it to disk; closes `fd` in every case. Returns 0 or
// the error.
int fill(int fd, const QByteArray &data) {
    int code = 0;
    if (!FileDescriptor::writeAll(fd, data) || ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    return code;
}

enum class Placing { replacing, exclusive };

// The target's folder and name, with the checks that come before any write.
struct Target {
    Target(const BeneathPath &place, Placing placing)
        : folder(place.openParent())
        , name(place.name())
        , path(place.path()) {
        if (placing == Placing::replacing &&
            folder.entryKind(name) == FileStatus::Kind::symbolicLink)
            throw SystemError(ELOOP, path);
    }
    DirectoryHandle folder;
    QString name;
    QString path;
};

// Moves the named temporary `temporary` of the target's folder into place; removes it when that
// fails.
void placeNamed(const Target &target, const QByteArray &temporary, Placing placing) {
    const BeneathPath from(target.folder, QFile::decodeName(temporary));
    const BeneathPath to(target.folder, target.name);
    try {
        if (placing == Placing::exclusive)
            FileRename::exclusive(from, to);
        else
            FileRename::replacing(from, to);
    } catch (const SystemError &error) {
        ::unlinkat(target.folder.fd(), temporary.constData(), 0);
        throw SystemError(error.code(), target.path);
    }
}

// Gives the unnamed file `fd` the name `name` in `folder` (-1 with errno on failure, EEXIST when
// the name is taken). Without the privilege that AT_EMPTY_PATH needs, through /proc.
int linkUnnamed(int fd, int folder, const char *name) {
    if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return -1;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), folder, name, AT_SYMLINK_FOLLOW);
}

// The write through a file without a name, which nothing outlives: a process that dies before
// the file is linked leaves nothing behind. Returns false, having written nothing, when the
// file system has no unnamed files.
bool putUnnamed(const Target &target, const QByteArray &data, Placing placing) {
    const int fd = ::openat(target.folder.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return false;
        throw SystemError(errno, target.path);
    }
    // A descriptor that stays open for the link: the file has no name yet.
    const int linkable = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (linkable < 0) {
        const int code = errno;
        ::close(fd);
        throw SystemError(code, target.path);
    }
    struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{linkable};
    if (const int code = fill(fd, data))
        throw SystemError(code, target.path);

    // ENOENT from both ways of linking: no /proc and no privilege (or the folder went, which
    // the named file then reports).
    const QByteArray name = QFile::encodeName(target.name);
    if (placing == Placing::exclusive) {
        // The link itself refuses any existing item, a dangling link included.
        if (linkUnnamed(linkable, target.folder.fd(), name.constData()) == 0)
            return true;
        if (errno == ENOENT)
            return false;
        throw SystemError(errno, target.path);
    }
    // A rename is the only way to replace a name at once, so the file gets a name of its own
    // for the moment between the link and the rename.
    QByteArray temporary;
    try {
        int linked = -1;
        temporary = target.folder.createUnique(
            temporaryStem(name),
            [linkable](int at, const char *candidate) {
                return linkUnnamed(linkable, at, candidate);
            },
            &linked, target.path);
    } catch (const SystemError &error) {
        if (error.code() == ENOENT)
            return false;
        throw;
    }
    placeNamed(target, temporary, placing);
    return true;
}

// Creates "." + name + ".XXXXXX" (the name cut to fit) exclusively in `folder`; returns the
// descriptor and fills in the name.
int createTemporary(const DirectoryHandle &folder, const QString &name, QByteArray *temporary) {
    int fd = -1;
    *temporary = folder.createUnique(
        temporaryStem(QFile::encodeName(name)),
        [](int at, const char *candidate) {
            return ::openat(at, candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600);
        },
        &fd, folder.filePath(name));
    return fd;
}

void putNamed(const Target &target, const QByteArray &data, Placing placing) {
    QByteArray temporary;
    const int fd = createTemporary(target.folder, target.name, &temporary);
    if (const int code = fill(fd, data)) {
        ::unlinkat(target.folder.fd(), temporary.constData(), 0);
        throw SystemError(code, target.path);
    }
    placeNamed(target, temporary, placing);
}

void put(const BeneathPath &place, const QByteArray &data, Placing placing) {
    const Target target(place, placing);
    if (!putUnnamed(target, data, placing))
        putNamed(target, data, placing);
    syncFolder(target.folder);
}

} // namespace

namespace AtomicFile {

void write(const BeneathPath &place, const QByteArray &data) {
    put(place, data, Placing::replacing);
}

void create(const BeneathPath &place, const QByteArray &data) {
    put(place, data, Placing::exclusive);
}

void writeThroughName(const BeneathPath &place, const QByteArray &data) {
    const Target target(place, Placing::replacing);
    putNamed(target, data, Placing::replacing);
    syncFolder(target.folder);
}

void createThroughName(const BeneathPath &place, const QByteArray &data) {
    const Target target(place, Placing::exclusive);
    putNamed(target, data, Placing::exclusive);
    syncFolder(target.folder);
}

} // namespace AtomicFile
