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

enum class Placing { replacing, exclusive };

void put(const BeneathPath &place, const QByteArray &data, Placing placing) {
    const DirectoryHandle folder = place.openParent();
    const QString name = place.name();
    const QString path = place.path();
    if (placing == Placing::replacing && folder.entryKind(name) == FileStatus::Kind::symbolicLink)
        throw SystemError(ELOOP, path);

    QByteArray temporary;
    const int fd = createTemporary(folder, name, &temporary);
    auto removeTemporary = [&] { ::unlinkat(folder.fd(), temporary.constData(), 0); };
    auto fail = [&](int code) {
        ::close(fd);
        removeTemporary();
        throw SystemError(code, path);
    };
    if (!FileDescriptor::writeAll(fd, data))
        fail(errno);
    if (::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        removeTemporary();
        throw SystemError(code, path);
    }
    const BeneathPath from(folder, QFile::decodeName(temporary));
    const BeneathPath to(folder, name);
    try {
        if (placing == Placing::exclusive)
            FileRename::exclusive(from, to);
        else
            FileRename::replacing(from, to);
    } catch (const SystemError &error) {
        removeTemporary();
        throw SystemError(error.code(), path);
    }
    syncFolder(folder);
}

} // namespace

namespace AtomicFile {

void write(const BeneathPath &place, const QByteArray &data) {
    put(place, data, Placing::replacing);
}

void create(const BeneathPath &place, const QByteArray &data) {
    put(place, data, Placing::exclusive);
}

} // namespace AtomicFile
