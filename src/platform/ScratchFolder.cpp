#include "ScratchFolder.h"

#include "LocalizedError.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex &liveMutex()
{
    static std::mutex mutex;
    return mutex;
}

QSet<QString> &liveFolders()
{
    static QSet<QString> folders;
    return folders;
}

// Deeper than any tree a tool makes; a deeper one is left rather than exhausting descriptors.
constexpr int maximumDepth = 128;

// Removes the entry `name` of the folder `parent`, a folder with everything in it, never
// following a symbolic link (a link is removed itself). Failures are ignored.
void removeEntry(int parent, const QByteArray &name, int depth)
{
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

// Creates ".corvane-work-XXXXXX" (six random letters or digits) in `parent`, as mkdtemp does.
QString createRandomFolder(const DirectoryHandle &parent)
{
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = QStringLiteral(".corvane-work-");
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(
                letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
        if (::mkdirat(parent.fd(), QFile::encodeName(name).constData(), 0700) == 0)
            return name;
        if (errno != EEXIST)
            throw SystemError(errno, parent.path());
    }
    throw SystemError(EEXIST, parent.path());
}

} // namespace

ScratchFolder::ScratchFolder(DirectoryHandle parent, QString name)
    : m_parent(std::move(parent))
    , m_name(std::move(name))
    , m_path(m_parent->filePath(m_name))
{
    {
        std::lock_guard lock(liveMutex());
        liveFolders().insert(m_path);
    }
    try {
        m_handle = m_parent->folder(m_name);
    } catch (...) {
        {
            std::lock_guard lock(liveMutex());
            liveFolders().remove(m_path);
        }
        removeEntry(m_parent->fd(), QFile::encodeName(m_name), 0);
        throw;
    }
}

ScratchFolder::ScratchFolder(ScratchFolder &&other) noexcept
    : m_parent(std::move(other.m_parent))
    , m_handle(std::move(other.m_handle))
    , m_name(std::move(other.m_name))
    , m_path(std::move(other.m_path))
{
    other.m_path.clear();
}

ScratchFolder::~ScratchFolder()
{
    if (m_path.isEmpty())
        return;
    {
        std::lock_guard lock(liveMutex());
        liveFolders().remove(m_path);
    }
    removeEntry(m_parent->fd(), QFile::encodeName(m_name), 0);
}

ScratchFolder ScratchFolder::beside(const BeneathPath &destination)
{
    DirectoryHandle parent = destination.openParent();
    QString name = createRandomFolder(parent);
    return ScratchFolder(std::move(parent), std::move(name));
}

ScratchFolder ScratchFolder::create(const BeneathPath &place)
{
    DirectoryHandle parent = place.openParent();
    if (::mkdirat(parent.fd(), QFile::encodeName(place.name()).constData(), 0700) != 0)
        throw SystemError(errno, place.path());
    return ScratchFolder(std::move(parent), place.name());
}

QString ScratchFolder::filePath(const QString &name) const
{
    return m_path + u'/' + name;
}

void ScratchFolder::removeAllLive()
{
    QSet<QString> folders;
    {
        std::lock_guard lock(liveMutex());
        folders.swap(liveFolders());
    }
    for (const QString &folder : folders)
        removeTree(folder);
}

void ScratchFolder::removeTree(const BeneathPath &place)
{
    try {
        removeEntry(place.openParent().fd(), QFile::encodeName(place.name()), 0);
    } catch (const SystemError &) {
    }
}
