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

} // namespace FileDescriptor
