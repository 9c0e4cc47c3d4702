#pragma once

#include <QByteArray>
#include <QString>

// Reading a whole file whose name may by now stand for anything: only a regular file is read,
// the open never waits (a FIFO or a device in its place is refused on the open descriptor), and
// never more than a given number of bytes.
namespace RegularFile {

// The cap for the program's JSON files ("library.json", "meeting.json"): far above any real one.
inline constexpr qint64 jsonLimit = 16 * 1024 * 1024;

enum class Links { follow, refuse };

// The file's bytes. Throws SystemError with the path: the open's own error (ELOOP for a symbolic
// link with Links::refuse), EISDIR for a folder, EINVAL for anything else that is not a regular
// file, EFBIG when it holds more than `limit` bytes (also when it grows past them while read).
QByteArray read(const QString &path, qint64 limit, Links links = Links::follow);

} // namespace RegularFile
