/*
 * Walks the chunks from offset 12, just past the RIFF header, and keeps the block size and any
 * 64-bit data size until the data chunk gives the answer. No value means the file is not WAV,
 * while false means a WAV file without a usable frame.
 */
#include "WavHeader.h"

namespace WavHeader {

namespace {

quint32 little32(const char *p) {
    // Unsigned bytes, so that one of 0x80 or more is not sign-extended into the higher bits.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

} // namespace

std::optional<bool> hasAudioFrames(QIODevice &file) {
    const qint64 fileSize = file.size();
    if (!file.seek(0))
        return std::nullopt;
    const QByteArray head = file.read(12);
    const bool riff =
        head.size() == 12 &&
        (head.startsWith("RIFF") || head.startsWith("RF64") || head.startsWith("BW64")) &&
        head.mid(8, 4) == "WAVE";
    if (!riff)
        return std::nullopt;

    quint32 blockAlign = 0;
    qint64 largeDataSize = -1; // from the "ds64" chunk of an RF64 file
    qint64 position = 12;
    while (position + 8 <= fileSize) {
        if (!file.seek(position))
            return false;
        const QByteArray chunk = file.read(8);
        if (chunk.size() != 8)
            return false;
        const QByteArray id = chunk.first(4);
        const qint64 size = little32(chunk.constData() + 4);
        const qint64 body = position + 8;
        if (id == "ds64") {
            const QByteArray sizes = file.read(16);
            if (sizes.size() == 16)
                largeDataSize = qint64(little32(sizes.constData() + 8)) |
                                qint64(little32(sizes.constData() + 12)) << 32;
        } else if (id == "fmt ") {
            const QByteArray format = file.read(16);
            if (format.size() < 16)
                return false;
            blockAlign = quint8(format[12]) | quint32(quint8(format[13])) << 8;
        } else if (id == "data") {
            if (blockAlign == 0)
                return false;
            qint64 dataSize = size;
            // This value marks a size too large for 32 bits: the one from "ds64" counts, or
            // without it the rest of the file.
            if (size == 0xFFFFFFFF)
                dataSize = largeDataSize >= 0 ? largeDataSize : fileSize - body;
            // With 4-byte blocks, 3 bytes of data give 0 and so no frame.
            return qMin(dataSize, fileSize - body) / blockAlign >= 1;
        }
        // Chunks are padded to an even length: one of size 5 at 12 has its body at 20 and the next
        // chunk at 26.
        position = body + size + (size & 1);
    }
    return false;
}

} // namespace WavHeader
