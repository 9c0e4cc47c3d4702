#include "AtomicFile.h"

#include "FileDescriptor.h"
#include "FileRename.h"
#include "LocalizedError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <optional>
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

// The target's folder and name, with the checks that come before any write, and the mode the
// new file gets.
struct Target {
    Target(const BeneathPath &place, Placing placing, AtomicFile::Access access)
        : folder(place.openParent())
        , name(place.name())
        , path(place.path())
        , creationMode(access == AtomicFile::Access::owner ? 0600 : 0666) {
        if (placing != Placing::replacing)
            return;
        struct stat st;
        if (::fstatat(folder.fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) !=
            0) {
            if (errno != ENOENT)
                throw SystemError(errno, folder.filePath(name));
            return;
        }
        if (S_ISLNK(st.st_mode))
            throw SystemError(ELOOP, path);
        // A file of the user's that is replaced keeps who may read it (a private one stays
        // private); the bits that would run it as another user are not carried over.
        if (access == AtomicFile::Access::usual && S_ISREG(st.st_mode))
            keptMode = st.st_mode & 0777;
    }

    // Gives the new file `fd` the replaced file's mode where that is kept; 0 or the error.
    int takeMode(int fd) const { return keptMode && ::fchmod(fd, *keptMode) != 0 ? errno : 0; }

    DirectoryHandle folder;
    QString name;
    QString path;
    mode_t creationMode; // before the umask
    std::optional<mode_t> keptMode;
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
    const int fd =
        ::openat(target.folder.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, target.creationMode);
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
    if (const int code = target.takeMode(fd)) {
        ::close(fd);
        throw SystemError(code, target.path);
    }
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

// Creates "." + name + ".XXXXXX" (the name cut to fit) exclusively in the target's folder;
// returns the descriptor and fills in the name.
int createTemporary(const Target &target, QByteArray *temporary) {
    int fd = -1;
    *temporary = target.folder.createUnique(
        temporaryStem(QFile::encodeName(target.name)),
        [mode = target.creationMode](int at, const char *candidate) {
            return ::openat(at, candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            mode);
        },
        &fd, target.folder.filePath(target.name));
    return fd;
}

void putNamed(const Target &target, const QByteArray &data, Placing placing) {
    QByteArray temporary;
    const int fd = createTemporary(target, &temporary);
    int code = target.takeMode(fd);
    if (code != 0)
        ::close(fd);
    else
        code = fill(fd, data);
    if (code != 0) {
        ::unlinkat(target.folder.fd(), temporary.constData(), 0);
        throw SystemError(code, target.path);
    }
    placeNamed(target, temporary, placing);
}

void put(const BeneathPath &place, const QByteArray &data, Placing placing,
         AtomicFile::Access access) {
    const Target target(place, placing, access);
    if (!putUnnamed(target, data, placing))
        putNamed(target, data, placing);
    syncFolder(target.folder);
}

} // namespace

namespace AtomicFile {

void write(const BeneathPath &place, const QByteArray &data, Access access) {
    put(place, data, Placing::replacing, access);
}

void create(const BeneathPath &place, const QByteArray &data) {
    put(place, data, Placing::exclusive, Access::owner);
}

void writeThroughName(const BeneathPath &place, const QByteArray &data, Access access) {
    const Target target(place, Placing::replacing, access);
    putNamed(target, data, Placing::replacing);
    syncFolder(target.folder);
}

void createThroughName(const BeneathPath &place, const QByteArray &data) {
    const Target target(place, Placing::exclusive, Access::owner);
    putNamed(target, data, Placing::exclusive);
    syncFolder(target.folder);
}

} // namespace AtomicFile
