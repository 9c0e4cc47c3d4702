#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What the file system says about one path, never following a symbolic link at its end.
// Failures are SystemError.
namespace FileStatus {

enum class Kind { regular, directory, symbolicLink, other };

// The kind that a stat() mode stands for.
Kind kindOf(unsigned int mode);
// The kind of the item itself; throws when it cannot be examined (missing included).
Kind kind(const QString &path);
// None when the path names nothing (no such entry, or a component is not a folder);
// other failures throw.
std::optional<Kind> kindIfExists(const QString &path);
// The existence test: a dangling link exists too.
bool exists(const QString &path);
// The current user may read it (following links, like any reader).
bool isReadable(const QString &path);

struct Entry {
    QString name;
    // None when the entry could not be examined.
    std::optional<Kind> kind;
};
// The folder's entries in the order the file system gives them, without "." and "..";
// a folder that is itself a symbolic link is refused (ELOOP);
// `skipHidden` also leaves out names starting with ".". Throws when the folder cannot be read.
QList<Entry> list(const QString &folder, bool skipHidden);

// The whole content of a file. Never waits: a FIFO without a writer reads as empty.
QByteArray readAll(const QString &path);

} // namespace FileStatus
