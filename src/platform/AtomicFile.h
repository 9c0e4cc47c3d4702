#pragma once

#include <QByteArray>
#include <QString>

// Whole-file writes that a reader sees either before or after, never half done.
namespace AtomicFile {

// Writes `data` into a temporary file in the target's folder, flushes it to disk and renames it
// over `path`. Refuses a target that is a symbolic link (the link would be replaced, and writing
// through it would change a file elsewhere). The folder is not created. Throws SystemError; the
// temporary file never stays behind.
void write(const QString &path, const QByteArray &data);
// The same, for a file that must not exist yet: fails with EEXIST when anything (a dangling link
// included) has the name by the time the file is put in place, and leaves that item untouched.
void create(const QString &path, const QByteArray &data);

} // namespace AtomicFile
