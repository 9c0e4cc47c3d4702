#pragma once

#include "BeneathPath.h"

#include <QByteArray>

#include <climits>

// Whole-file writes that a reader sees either before or after, never half done. Not QSaveFile,
// which takes a path and follows what lies on it: these write beneath a folder reached through
// a directory handle (BeneathPath), refuse a symbolic link as their target and can create a file
// that must not exist yet.
namespace AtomicFile {

// The longest target name, in bytes, whose temporary name ("." + name + ".XXXXXX") still fits
// the file system's limit on a name. Longer targets get a temporary name cut short.
inline constexpr qsizetype longestName = NAME_MAX - 8;

// Who may read the file written.
enum class Access {
    // Its owner alone (0600): the program's own files.
    owner,
    // Whom the user's umask lets read any new file (0644 typically), or, where it replaces a
    // file, whom that file let: a file the user saves somewhere to use or share.
    usual,
};

// Writes `data` into a new file in the target's folder, flushes it to disk and renames it over
// the target. The folder is reached without following a link below the base; a target that is a
// symbolic link is refused (the link would be replaced, and writing through it would change a
// file elsewhere). The folder is not created. Throws SystemError; a failed write leaves no
// temporary file. The new file has no name until it is whole (O_TMPFILE), so even a process
// killed while writing leaves nothing behind; only on a file system without such files does it
// start as a named temporary file ("." + name + ".XXXXXX"), which a killed process leaves.
void write(const BeneathPath &place, const QByteArray &data, Access access = Access::owner);
// The same, for a file that must not exist yet: fails with EEXIST when anything (a dangling link
// included) has the name by the time the file is put in place, and leaves that item untouched.
void create(const BeneathPath &place, const QByteArray &data);

// write() and create() as on a file system without unnamed files, on their own so that this way
// can be exercised directly.
void writeThroughName(const BeneathPath &place, const QByteArray &data,
                      Access access = Access::owner);
void createThroughName(const BeneathPath &place, const QByteArray &data);

} // namespace AtomicFile
