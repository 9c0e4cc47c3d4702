/*
 * Copies a tree by recursion: copy() refuses an existing target, copyItem() recreates one entry
 * according to its lstat kind and calls itself for a folder's entries, and copyFile() transfers
 * the content of regular files. Links are recreated as links, not followed. The `created` flag
 * comes back from the top item only and decides whether copy() removes the target after a failure.
 */
#include "FolderCopy.h"

#include "FileDescriptor.h"
#include "FileStatus.h"
#include "LocalizedError.h"
#include "ScratchFolder.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Owns one descriptor, so that a throw in copyFile() leaks none; a negative value, from a failed
// open or after release(), is not closed.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

void copyFile(const QByteArray &from, const QByteArray &to, const struct stat &st,
              const QString &where) {
    Descriptor in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        throw SystemError(errno, where);
    // Mode 0600 keeps other users out while the content is incomplete; the source's mode follows
    // once all is written.
    Descriptor out(
        ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        throw SystemError(errno, where);
    static constexpr size_t chunk = 256 * 1024;
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError(errno, where);
        }
        if (got == 0)
            break;
        if (!FileDescriptor::writeAll(out.get(), QByteArrayView(buffer.constData(), got)))
            throw SystemError(errno, where);
    }
    // Comes after the last write, because writing can clear the set-user-ID and set-group-ID bits.
    // Unlike the mode given to open, this one is not cut by the umask.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0)
        throw SystemError(errno, where);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times); // keeping the dates is a courtesy, not a requirement
    // close can report a delayed write error, which the destructor would swallow. release() comes
    // first so that the destructor does not close the same number again.
    if (::close(out.release()) != 0)
        throw SystemError(errno, where);
}

void copyItem(const QString &from, const QString &to, bool *created = nullptr) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    struct stat st;
    if (::lstat(source.constData(), &st) != 0)
        throw SystemError(errno, from);

    if (S_ISLNK(st.st_mode)) {
        // readlink cuts a long target silently, so only a result shorter than the buffer is known
        // to be whole. For a size of 5 the buffer holds 6 and a length of 5 passes; a length of 6
        // means reading again with 12.
        QByteArray link(qsizetype(st.st_size > 0 ? st.st_size : 256) + 1, Qt::Uninitialized);
        for (;;) {
            const ssize_t length = ::readlink(source.constData(), link.data(), size_t(link.size()));
            if (length < 0)
                throw SystemError(errno, from);
            if (length < link.size()) {
                link.truncate(length);
                break;
            }
            link.resize(link.size() * 2); // the link changed meanwhile: read it again
        }
        if (::symlink(link.constData(), target.constData()) != 0)
            throw SystemError(errno, to);
        if (created)
            *created = true;
    } else if (S_ISDIR(st.st_mode)) {
        if (::mkdir(target.constData(), 0700) != 0)
            throw SystemError(errno, to);
        ::chmod(target.constData(), 0700);
        if (created)
            *created = true;
        // The nested calls get no `created`: an EEXIST further down must not clear the mark on the
        // top folder, or copy() would leave the partial tree behind.
        for (const FileStatus::Entry &entry : FileStatus::list(from, false))
            copyItem(from + u'/' + entry.name, to + u'/' + entry.name);
    } else if (S_ISREG(st.st_mode)) {
        try {
            copyFile(source, target, st, to);
        } catch (const SystemError &error) {
            if (created)
                *created = error.code() != EEXIST;
            throw;
        }
    } else if (S_ISFIFO(st.st_mode)) {
        if (::mkfifo(target.constData(), st.st_mode & 07777) != 0)
            throw SystemError(errno, to);
        if (created)
            *created = true;
    } else {
        // A socket or device ends the whole copy instead of being left out.
        throw SystemError(EOPNOTSUPP, from);
    }
}
} // namespace

namespace FolderCopy {

void copy(const QString &from, const QString &to) {
    struct stat st;
    // lstat makes a dangling link count as existing. This is only the early answer: the calls that
    // create the target also fail with EEXIST if something appears there later.
    if (::lstat(QFile::encodeName(to).constData(), &st) == 0)
        throw SystemError(EEXIST, to);
    bool created = false;
    try {
        copyItem(from, to, &created);
    } catch (...) {
        if (created) // never remove what someone else put there meanwhile
            ScratchFolder::removeTree(to);
        throw;
    }
}

} // namespace FolderCopy
