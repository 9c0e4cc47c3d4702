#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Plain POSIX descriptor work shared by the file readers and writers.
namespace FileDescriptor {

// Writes all of `data`, going on after short writes and interrupted calls. False on failure,
// with errno telling why.
bool writeAll(int fd, QByteArrayView data);

// Reads to the end of `fd` and appends what it reads to `data`, going on after interrupted
// calls. Returns 0, or the errno of a failed read, or EFBIG once `data` would pass `limit` bytes.
int readAll(int fd, QByteArray &data, qint64 limit);

} // namespace FileDescriptor
