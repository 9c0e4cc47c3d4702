#include "ScratchFolder.h"

#include "LocalizedError.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdlib>
#include <ftw.h>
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

int removeEntry(const char *path, const struct stat *, int type, struct FTW *)
{
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}
} // namespace

ScratchFolder::ScratchFolder(QString path) : m_path(std::move(path))
{
    std::lock_guard lock(liveMutex());
    liveFolders().insert(m_path);
}

ScratchFolder::ScratchFolder(ScratchFolder &&other) noexcept : m_path(std::move(other.m_path))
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
    removeTree(m_path);
}

ScratchFolder ScratchFolder::beside(const QString &destination)
{
    const QString parent = QFileInfo(destination).absolutePath();
    QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/.corvane-work-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        throw SystemError(errno, parent);
    return ScratchFolder(QFile::decodeName(pattern));
}

ScratchFolder ScratchFolder::create(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        throw SystemError(errno, path);
    return ScratchFolder(path);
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

void ScratchFolder::removeTree(const QString &path)
{
    // FTW_PHYS: a symbolic link a tool left inside is removed, never followed.
    ::nftw(QFile::encodeName(path).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}
