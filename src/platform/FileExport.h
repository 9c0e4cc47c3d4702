#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// A file the user chose to save to (an export), written whole or not at all (AtomicFile). Both
// the write and the look at the path ask the disk, which may be slow or a network folder: they
// are done off the main thread.
namespace FileExport {

// Writes `data` to `path`, unless `path` is the file `kept` or a link to it: what is exported
// is never overwritten by its own export. False when it wrote nothing for that reason. Throws
// SystemError; a failed write leaves no temporary file. A new file gets the mode the user's
// umask gives any new file; a file replaced keeps its own (AtomicFile::Access::usual).
bool write(const QString &path, const QByteArray &data, const QString &kept = QString());

// Tests: `gate` runs before each write, on its thread, with the path, so that a test can hold
// it back.
void setGate(std::function<void(const QString &path)> gate);

} // namespace FileExport
