#pragma once

#include <QByteArrayView>

// Plain POSIX descriptor work shared by the file writers.
namespace FileDescriptor {

// Writes all of `data`, going on after short writes and interrupted calls. False on failure,
// with errno telling why.
bool writeAll(int fd, QByteArrayView data);

} // namespace FileDescriptor
