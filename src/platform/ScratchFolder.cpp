#include "ScratchFolder.h"

#include "LocalizedError.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

std::mutex &liveMutex() {
    static std::mutex mutex;
    return mutex;
}

QSet<QString> &liveFolders() {
    static QSet<QString> folders;
    return folders;
}

// Deeper than any tree a tool makes; a deeper one is left rather than exhausting descriptors.
constexpr int maximumDepth = 128;

// Removes the entry `name` of the folder `parent`, a folder with everything in it, never
// following a symbolic link (a link is removed itself). Failures are ignored.
void removeEntry(int parent, const QByteArray &name, int depth) {
    struct stat st;
    if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(parent, name.constData(), 0);
        return;
    }
    if (depth > maximumDepth)
        return;
    const int folder =
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    QList<QByteArray> names;
    if (DIR *listing = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0))) {
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..")
                names.append(child);
        }
        ::closedir(listing);
    }
    for (const QByteArray &child : std::as_const(names))
        removeEntry(folder, child, depth + 1);
    ::close(folder);
    ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

const QString namePrefix = QStringLiteral(".corvane-work-");
constexpr qsizetype nameSuffixLength = 6;
// The file inside a scratch folder whose flock says that the folder's work still runs.
constexpr char lockFile[] = ".lock";

bool isScratchName(const QString &name) {
    if (!name.startsWith(namePrefix) || name.size() != namePrefix.size() + nameSuffixLength)
        return false;
    for (qsizetype i = namePrefix.size(); i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

// The lock of a folder just made: the lock file is created exclusively and locked. -1 when a
// sweep got there first (it made the file, holds the lock, or has removed the folder already):
// the folder is then the sweep's to remove.
int lockNewFolder(const DirectoryHandle &folder) {
    const int fd =
        ::openat(folder.fd(), lockFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return -1;
        throw SystemError(errno, folder.path());
    }
    struct stat st;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The lock of a folder found by a sweep, when it is free. A folder without a lock file (made
// before locks, or whose maker has not made the file yet) is claimed by making the file: the
// one who makes it owns the folder. -1 when the lock is held or cannot be had.
int lockLeftFolder(int folder) {
    int fd = ::openat(folder, lockFile, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        fd = ::openat(folder, lockFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Creates ".corvane-work-XXXXXX" (six random letters or digits) in `parent`, as mkdtemp does.
QString createRandomFolder(const DirectoryHandle &parent) {
    int made = -1;
    return QFile::decodeName(parent.createUnique(
        QFile::encodeName(namePrefix),
        [](int at, const char *candidate) { return ::mkdirat(at, candidate, 0700); }, &made,
        parent.path()));
}

} // namespace

ScratchFolder::ScratchFolder(DirectoryHandle parent, QString name, DirectoryHandle handle, int lock)
    : m_parent(std::move(parent))
    , m_handle(std::move(handle))
    , m_name(std::move(name))
    , m_path(m_parent->filePath(m_name))
    , m_lock(lock) {
    std::lock_guard guard(liveMutex());
    liveFolders().insert(m_path);
}

ScratchFolder::ScratchFolder(ScratchFolder &&other) noexcept
    : m_parent(std::move(other.m_parent))
    , m_handle(std::move(other.m_handle))
    , m_name(std::move(other.m_name))
    , m_path(std::move(other.m_path))
    , m_lock(std::exchange(other.m_lock, -1)) {
    other.m_path.clear();
}

ScratchFolder::~ScratchFolder() {
    if (m_path.isEmpty())
        return;
    {
        std::lock_guard guard(liveMutex());
        liveFolders().remove(m_path);
    }
    // Removed while still locked, so that no sweep takes part in it.
    removeEntry(m_parent->fd(), QFile::encodeName(m_name), 0);
    ::close(m_lock);
}

ScratchFolder ScratchFolder::claim(DirectoryHandle parent, const QString &name) {
    const QByteArray encoded = QFile::encodeName(name);
    std::optional<DirectoryHandle> handle;
    int lock = -1;
    try {
        handle = parent.folder(name);
        lock = lockNewFolder(*handle);
    } catch (...) {
        removeEntry(parent.fd(), encoded, 0);
        throw;
    }
    if (lock < 0)
        throw SystemError(EAGAIN, parent.filePath(name));
    return ScratchFolder(std::move(parent), name, std::move(*handle), lock);
}

ScratchFolder ScratchFolder::beside(const BeneathPath &destination) {
    const DirectoryHandle parent = destination.openParent();
    for (int attempt = 0;; ++attempt) {
        try {
            return claim(parent, createRandomFolder(parent));
        } catch (const SystemError &error) {
            // A sweep took the new folder before its lock was made: make another.
            if (error.code() != EAGAIN || attempt == 10)
                throw;
        }
    }
}

ScratchFolder ScratchFolder::create(const BeneathPath &place) {
    DirectoryHandle parent = place.openParent();
    if (::mkdirat(parent.fd(), QFile::encodeName(place.name()).constData(), 0700) != 0)
        throw SystemError(errno, place.path());
    return claim(std::move(parent), place.name());
}

QString ScratchFolder::filePath(const QString &name) const {
    return m_path + u'/' + name;
}

void ScratchFolder::removeAllLive() {
    QSet<QString> folders;
    {
        std::lock_guard lock(liveMutex());
        folders.swap(liveFolders());
    }
    for (const QString &folder : folders)
        removeTree(folder);
}

int ScratchFolder::removeAbandoned(const DirectoryHandle &folder) {
    QStringList names;
    try {
        names = folder.entryNames();
    } catch (const SystemError &) {
        return 0;
    }
    int removed = 0;
    for (const QString &name : std::as_const(names)) {
        if (!isScratchName(name))
            continue;
        const QByteArray entry = QFile::encodeName(name);
        const int inside =
            ::openat(folder.fd(), entry.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inside < 0)
            continue; // not a folder, or a link
        struct stat opened;
        const bool ours = ::fstat(inside, &opened) == 0 && opened.st_uid == ::geteuid();
        const int lock = ours ? lockLeftFolder(inside) : -1;
        ::close(inside);
        if (lock < 0)
            continue;
        // Removed by name: only while that name still stands for the folder that was locked.
        struct stat now;
        if (::fstatat(folder.fd(), entry.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == opened.st_dev && now.st_ino == opened.st_ino) {
            removeEntry(folder.fd(), entry, 0);
            ++removed;
        }
        ::close(lock);
    }
    return removed;
}

void ScratchFolder::removeTree(const BeneathPath &place) {
    try {
        removeEntry(place.openParent().fd(), QFile::encodeName(place.name()), 0);
    } catch (const SystemError &) {
    }
}
