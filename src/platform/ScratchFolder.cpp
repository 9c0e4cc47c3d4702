#include "ScratchFolder.h"

#include "FileDescriptor.h"
#include "LocalizedError.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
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

// The names in the open folder `folder`, "." and ".." left out.
QList<QByteArray> entriesOf(int folder) {
    QList<QByteArray> names;
    if (DIR *listing = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0))) {
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..")
                names.append(child);
        }
        ::closedir(listing);
    }
    return names;
}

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
    for (const QByteArray &child : entriesOf(folder))
        removeEntry(folder, child, depth + 1);
    ::close(folder);
    ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

const QString namePrefix = QStringLiteral(".corvane-work-");
constexpr qsizetype nameSuffixLength = 6;
constexpr qsizetype markerSize = sizeof ScratchFolder::markerContent - 1;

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

// Makes the marker of a folder just made: its lock is taken before its content is written, so
// that a sweep never finds a whole marker unlocked while the work runs. Returns the locked
// descriptor.
int markNewFolder(const DirectoryHandle &folder) {
    const int fd = ::openat(folder.fd(), ScratchFolder::markerName,
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw SystemError(errno, folder.path());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        !FileDescriptor::writeAll(
            fd, QByteArray::fromRawData(ScratchFolder::markerContent, markerSize))) {
        const int error = errno;
        ::close(fd);
        throw SystemError(error, folder.path());
    }
    return fd;
}

// Whether the marker in the open folder `folder` proves it a scratch folder of ours whose work
// no longer runs; then returns the marker's descriptor with its lock taken, else -1.
int takeAbandonedMarker(int folder) {
    const int fd = ::openat(folder, ScratchFolder::markerName,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    char content[markerSize + 1];
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1 || st.st_size != markerSize || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::pread(fd, content, sizeof content, 0) != markerSize ||
        std::memcmp(content, ScratchFolder::markerContent, markerSize) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the scratch folder `name` of `parent` when it proves abandoned. Everything is looked
// at, and the content removed, through the folder opened once, so a swap of names on the way
// cannot redirect the removal; the emptied folder itself goes only while its name still stands
// for it.
bool removeIfAbandoned(int parent, const QByteArray &name) {
    const int folder =
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false; // not a folder, or a link
    struct stat opened;
    const int marker = ::fstat(folder, &opened) == 0 && opened.st_uid == ::geteuid()
                           ? takeAbandonedMarker(folder)
                           : -1;
    if (marker < 0) {
        ::close(folder);
        return false;
    }
    for (const QByteArray &child : entriesOf(folder)) {
        if (child != ScratchFolder::markerName)
            removeEntry(folder, child, 1);
    }
    ::unlinkat(folder, ScratchFolder::markerName, 0);
    struct stat now;
    if (::fstatat(parent, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == opened.st_dev && now.st_ino == opened.st_ino)
        ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
    ::close(marker);
    ::close(folder);
    return true;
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
    std::optional<DirectoryHandle> handle;
    int lock = -1;
    try {
        handle = parent.folder(name);
        lock = markNewFolder(*handle);
    } catch (...) {
        removeEntry(parent.fd(), QFile::encodeName(name), 0);
        throw;
    }
    return ScratchFolder(std::move(parent), name, std::move(*handle), lock);
}

ScratchFolder ScratchFolder::beside(const BeneathPath &destination) {
    const DirectoryHandle base = destination.openBase();
    return claim(base, createRandomFolder(base));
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
        if (isScratchName(name) && removeIfAbandoned(folder.fd(), QFile::encodeName(name)))
            ++removed;
    }
    return removed;
}

void ScratchFolder::removeTree(const BeneathPath &place) {
    try {
        removeEntry(place.openParent().fd(), QFile::encodeName(place.name()), 0);
    } catch (const SystemError &) {
    }
}
