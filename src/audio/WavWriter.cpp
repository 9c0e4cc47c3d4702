/*
 * Writes 16-bit PCM to a WAV file whose header is corrected as the audio grows. open() writes a
 * header that states no data, write() appends samples and counts them in m_dataBytes, and commit()
 * puts that count into the header and syncs the file. close() commits before it releases the
 * descriptor, while discard() deletes the file. A negative m_fd means no file is open; the int
 * results are 0 or an errno value.
 */
#include "WavWriter.h"

#include "platform/LocalizedError.h"
#include "platform/TestGate.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

TestGate<QString> syncGate;

constexpr quint16 bitsPerSample = 16;
constexpr qint64 headerSize = 44;
// The largest data size a RIFF header can state with its 32-bit fields.
constexpr quint64 maximumDataBytes = 0xFFFFFFFFull - 36;

// Bytes are placed one by one, lowest first, as WAV requires whatever the host's byte order.
void put16(unsigned char *at, quint16 value) {
    at[0] = value & 0xFF;
    at[1] = value >> 8;
}

void put32(unsigned char *at, quint32 value) {
    for (int i = 0; i < 4; ++i)
        at[i] = (value >> (8 * i)) & 0xFF;
}

// Writes everything, at `offset` or, when it is negative, at the end.
int writeAll(int fd, const void *data, size_t bytes, off_t offset = -1) {
    auto *from = static_cast<const char *>(data);
    while (bytes > 0) {
        const ssize_t written =
            offset < 0 ? ::write(fd, from, bytes) : ::pwrite(fd, from, bytes, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // The system may take fewer bytes than asked, so the loop goes on with the rest.
        from += written;
        bytes -= size_t(written);
        if (offset >= 0)
            offset += written;
    }
    return 0;
}

} // namespace

WavWriter::~WavWriter() {
    close();
}

int WavWriter::open(const BeneathPath &place, int sampleRate, int channels, bool exclusive) {
    close();
    std::optional<DirectoryHandle> folder;
    try {
        folder = place.openParent();
    } catch (const SystemError &error) {
        return error.code();
    }
    const QByteArray name = QFile::encodeName(place.name());
    // An existing file fails an exclusive open and is emptied by any other; a symbolic link as the
    // last name is refused.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::openat(folder->fd(), name.constData(), flags, 0644);
    if (fd < 0)
        return errno;

    // Two channels give 2 * 16 / 8 = 4 bytes per frame, and at 48000 Hz a byte rate of 192000.
    const quint16 blockAlign = quint16(channels * bitsPerSample / 8);
    const quint32 byteRate = quint32(sampleRate) * blockAlign;
    unsigned char header[headerSize];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 while there is no data.
    put32(header + 4, 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1); // PCM
    put16(header + 22, quint16(channels));
    put32(header + 24, quint32(sampleRate));
    put32(header + 28, byteRate);
    put16(header + 32, blockAlign);
    put16(header + 34, bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, 0);
    if (const int error = writeAll(fd, header, sizeof header)) {
        ::close(fd);
        ::unlinkat(folder->fd(), name.constData(), 0);
        return error;
    }
    // Members change once the header is written, so a failed open leaves the writer closed.
    m_fd = fd;
    m_folder = std::move(folder);
    m_name = name;
    m_path = place.path();
    m_dataBytes = 0;
    return 0;
}

int WavWriter::write(const void *data, size_t bytes) {
    if (m_fd < 0)
        return EBADF;
    if (const int error = writeAll(m_fd, data, bytes))
        return error;
    m_dataBytes += bytes;
    return 0;
}

int WavWriter::commit() {
    if (m_fd < 0)
        return EBADF;
    // The cap keeps size + 36 within 32 bits; audio beyond it is in the file but not in the stated
    // size.
    const quint32 size = quint32(qMin(m_dataBytes, maximumDataBytes));
    unsigned char field[4];
    put32(field, size + 36);
    // Written at fixed offsets, which leaves the file position at the end for the next write().
    // After 1000 bytes of audio, offset 4 gets 1036 and offset 40 gets 1000.
    if (const int error = writeAll(m_fd, field, 4, 4))
        return error;
    put32(field, size);
    if (const int error = writeAll(m_fd, field, 4, 40))
        return error;
    syncGate.pass(m_path);
    // Data and header reach the disk together, so even a power loss leaves a consistent file.
    if (::fdatasync(m_fd) != 0 && errno != EINVAL)
        return errno;
    return 0;
}

int WavWriter::close() {
    if (m_fd < 0)
        return 0;
    int error = commit();
    // The first error is the one returned, and the descriptor is given up even when the commit
    // failed.
    if (::close(m_fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    m_fd = -1;
    return error;
}

void WavWriter::discard() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    // Cleared without a commit, so a later close() or the destructor does nothing. The name is
    // removed through the folder handle kept since open().
    m_fd = -1;
    ::unlinkat(m_folder->fd(), m_name.constData(), 0);
}

void WavWriter::setSyncGate(std::function<void(const QString &path)> gate) {
    syncGate.set(std::move(gate));
}
