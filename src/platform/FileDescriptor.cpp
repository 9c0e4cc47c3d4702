/*
 * Repeats write(2) and read(2) until all is moved, since one call may transfer less than asked;
 * the descriptor stays open for the caller.
 */
#include "FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace FileDescriptor {

bool writeAll(int fd, QByteArrayView data) {
    const char *next = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

int readAll(int fd, QByteArray &data, qint64 limit) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        // Bytes already in `data` count too: with 8 held and a limit of 10, 2 more fit, while 3
        // return EFBIG unappended.
        if (data.size() + got > limit)
            return EFBIG;
        data.append(buffer, got);
    }
}

} // namespace FileDescriptor
