#pragma once

#include "FileStatus.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

// An open folder that later calls work relative to (openat and the other *at calls), so that a
// folder on the way that is swapped for a symbolic link after it was opened cannot send them
// elsewhere. A cheap value: copies share one descriptor, closed with the last copy. Failures
// are SystemError with the path concerned.
class DirectoryHandle {
public:
    // The folder at `path`; symbolic links in that path are followed, since the caller trusts
    // it (the library root the user chose, a folder of the user's own).
    static DirectoryHandle open(const QString &path);

    // The folder `relative` ("a/b") below this one, entered one component at a time without
    // following any symbolic link: a link on the way fails with the system's error (ENOTDIR or
    // ELOOP). Empty and "." components are skipped; ".." fails with EINVAL.
    DirectoryHandle folder(QStringView relative) const;

    // The descriptor (O_PATH): a base for *at calls only.
    int fd() const { return m_fd->value; }
    // The path it was reached by, for messages.
    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const;

    // The kind of the entry `name` itself (a link is not followed), none when there is none.
    std::optional<FileStatus::Kind> entryKind(const QString &name) const;
    // The names of the folder's entries, "." and ".." left out, in the order the file system
    // gives them.
    QStringList entryNames() const;
    // A readable descriptor of this folder (for fsync, listing, locking); the caller closes it.
    int openReadable() const;
    // Makes a new entry named `prefix` + six random letters or digits, as mkstemp does: `make`
    // creates it exclusively with an *at call on fd() and returns what that call returned (-1
    // with errno on failure); another name is tried while one exists. Returns the name and
    // stores `make`'s result in `made`. Throws SystemError against `reported`.
    QByteArray createUnique(const QByteArray &prefix,
                            const std::function<int(int folder, const char *name)> &make, int *made,
                            const QString &reported) const;

private:
    struct Descriptor {
        explicit Descriptor(int fd)
            : value(fd) {}
        ~Descriptor();
        Descriptor(const Descriptor &) = delete;
        Descriptor &operator=(const Descriptor &) = delete;
        int value;
    };

    DirectoryHandle(int fd, QString path);

    std::shared_ptr<const Descriptor> m_fd;
    QString m_path;
};
