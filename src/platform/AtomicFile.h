#pragma once

#include <QByteArray>
#include <QString>

#include <climits>

// Whole-file writes that a reader sees either before or after, never half done.
namespace AtomicFile {

// The longest target name, in bytes, whose temporary name ("." + name + ".XXXXXX") still fits
// the file system's limit on a name. Longer targets get a temporary name cut short.
inline constexpr qsizetype longestName = NAME_MAX - 8;

// Writes `data` into a temporary file in the target's folder, flushes it to disk and renames it
// over `path`. Refuses a target that is a symbolic link (the link would be replaced, and writing
// through it would change a file elsewhere). The folder is not created. Throws SystemError; the
// temporary file never stays behind.
void write(const QString &path, const QByteArray &data);

} // namespace AtomicFile
