// The WAV header walk that decides whether a recorded track holds audio frames.
#include "FuzzSupport.h"

#include "audio/WavHeader.h"

#include <QBuffer>
#include <QtEndian>

namespace {

// Each call wraps the bytes in a new buffer, so the walk starts at offset 0 whatever an earlier
// call read.
std::optional<bool> judge(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return WavHeader::hasAudioFrames(buffer);
}

QByteArray little32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The stated size is a separate argument because a large file's data chunk states 0xFFFFFFFF while
// its body has the real length.
QByteArray chunk(const QByteArray &id, const QByteArray &body, quint32 statedSize) {
    QByteArray bytes = id + little32(statedSize) + body;
    // Chunks start at even offsets, so an odd body gets a pad byte that the stated size leaves
    // out: a body of 3 states 3 and takes 4 bytes.
    if (body.size() & 1)
        bytes += '\0';
    return bytes;
}

// A well-formed file made from the input's choices: the walk must count its frames right.
void checkWellFormed(Fuzz::Input &input) {
    const quint8 shape = input.byte();
    // Bits 0 to 2 of the shape give 1 to 8 channels, bits 3 and 4 give 1 to 4 bytes per sample, so
    // a frame is 1 to 32 bytes.
    const int channels = 1 + (shape & 7);
    const int bytesPerSample = 1 + ((shape >> 3) & 3);
    const int blockAlign = channels * bytesPerSample;
    const int frames = input.byte() % 5;
    // The added 1 allows a cut of the whole data and keeps the divisor above zero when there are
    // no frames. The data is at most 32 * 4 = 128 bytes, so one input byte can reach every cut.
    const int cut = input.byte() % (blockAlign * frames + 1); // bytes of data missing at the end
    const int extra = input.byte() % 9;                       // a chunk before "fmt "
    const bool large = shape & 0x20;                          // RF64 with a ds64 chunk

    QByteArray format(16, '\0');
    qToLittleEndian<quint16>(1, format.data());
    qToLittleEndian<quint16>(quint16(channels), format.data() + 2);
    qToLittleEndian<quint32>(16000, format.data() + 4);
    qToLittleEndian<quint32>(quint32(16000 * blockAlign), format.data() + 8);
    qToLittleEndian<quint16>(quint16(blockAlign), format.data() + 12);
    qToLittleEndian<quint16>(quint16(8 * bytesPerSample), format.data() + 14);

    const qint64 dataSize = qint64(blockAlign) * frames;
    QByteArray file = large ? QByteArray("RF64") : QByteArray("RIFF");
    // The RIFF size is left at 0, so the walk has to find the chunks without relying on it.
    file += little32(large ? 0xFFFFFFFF : 0) + "WAVE";
    if (large) {
        QByteArray sizes(28, '\0');
        // In ds64 the 64-bit data size follows the 64-bit RIFF size, hence offset 8.
        qToLittleEndian<quint64>(quint64(dataSize), sizes.data() + 8);
        file += chunk("ds64", sizes, 28);
    }
    file += chunk("LIST", QByteArray(extra, 'x'), quint32(extra));
    file += chunk("fmt ", format, 16);
    file += chunk("data", QByteArray(dataSize, '\x7f'), large ? 0xFFFFFFFF : quint32(dataSize));
    file.chop(cut + (dataSize & 1)); // a cut file has no pad byte either
    // The data chunk still states the full size, so the answer must come from the bytes present.
    // With 4-byte frames and 8 bytes of data, a cut of 4 leaves one frame (true), a cut of 5
    // leaves 3 bytes (false).
    const bool expected = (dataSize - cut) / blockAlign >= 1;
    FUZZ_CHECK(judge(file) == std::optional<bool>(expected));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<bool> frames = judge(bytes);
    const bool wav =
        bytes.size() >= 12 &&
        (bytes.startsWith("RIFF") || bytes.startsWith("RF64") || bytes.startsWith("BW64")) &&
        bytes.mid(8, 4) == "WAVE";
    // For arbitrary bytes only the 12-byte opening decides whether there is an answer; damage
    // after it may change the answer but not remove it.
    FUZZ_CHECK(frames.has_value() == wav);

    Fuzz::Input input(data, size);
    checkWellFormed(input);
    return 0;
}
