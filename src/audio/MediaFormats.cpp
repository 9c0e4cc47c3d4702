/*
 * Translates file extensions into video, input audio and output audio types and back, and gives
 * the demuxer name for the first two. Their rows sit in two constant tables, scanned when looking
 * up by text and indexed directly by the enum value otherwise. A row therefore has to stand at the
 * position equal to its value.
 */
#include "AudioFormat.h"
#include "AudioInput.h"
#include "VideoFormat.h"

#include <QFileInfo>

namespace {
struct VideoRow {
    VideoFormat::Value value;
    const char *raw;
    // Not unique: webm and mkv share "matroska", and mp4, mov and m4v share "mov", so a demuxer
    // does not lead back to one format.
    const char *demuxer;
};
// The row order is also the order of allCases() and of the names shown to the user.
constexpr VideoRow videoRows[] = {
    {VideoFormat::webm, "webm", "matroska"}, {VideoFormat::mp4, "mp4", "mov"},
    {VideoFormat::mov, "mov", "mov"},        {VideoFormat::mkv, "mkv", "matroska"},
    {VideoFormat::avi, "avi", "avi"},        {VideoFormat::m4v, "m4v", "mov"},
};

struct AudioRow {
    AudioInput::Value value;
    const char *raw;
    const char *demuxer;
};
constexpr AudioRow audioRows[] = {
    {AudioInput::mp3, "mp3", "mp3"},    {AudioInput::wav, "wav", "wav"},
    {AudioInput::m4a, "m4a", "mov"},    {AudioInput::aac, "aac", "aac"},
    {AudioInput::ogg, "ogg", "ogg"},    {AudioInput::opus, "opus", "ogg"},
    {AudioInput::flac, "flac", "flac"},
};
} // namespace

// The match is exact, so "MP4" finds nothing; callers lower-case the extension first.
std::optional<VideoFormat> VideoFormat::fromRawValue(const QString &rawValue) {
    for (const auto &row : videoRows)
        if (rawValue == QLatin1String(row.raw))
            return VideoFormat(row.value);
    return std::nullopt;
}

// Looks at the disk but not into the file: a text file renamed to end in .mp4 passes.
std::optional<VideoFormat> VideoFormat::fromFile(const QString &path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return std::nullopt;
    return fromRawValue(info.suffix().toLower());
}

const QList<VideoFormat> &VideoFormat::allCases() {
    static const QList<VideoFormat> cases = [] {
        QList<VideoFormat> list;
        for (const auto &row : videoRows)
            list.append(VideoFormat(row.value));
        return list;
    }();
    return cases;
}

const QString &VideoFormat::supportedNames() {
    static const QString names = [] {
        QStringList parts;
        // Upper-casing would turn webm into "WEBM", hence its own spelling. The result is "WebM,
        // MP4, MOV, MKV, AVI, M4V".
        for (VideoFormat format : allCases())
            parts.append(format.value() == webm ? QStringLiteral("WebM")
                                                : format.rawValue().toUpper());
        return parts.join(QStringLiteral(", "));
    }();
    return names;
}

QString VideoFormat::rawValue() const {
    return QLatin1String(videoRows[m_value].raw);
}

QString VideoFormat::demuxer() const {
    return QLatin1String(videoRows[m_value].demuxer);
}

std::optional<AudioInput> AudioInput::fromRawValue(const QString &rawValue) {
    for (const auto &row : audioRows)
        if (rawValue == QLatin1String(row.raw))
            return AudioInput(row.value);
    return std::nullopt;
}

const QString &AudioInput::supportedNames() {
    // Written out by hand, so a new row in audioRows needs its name added here.
    static const QString names = QStringLiteral("MP3, WAV, M4A, AAC, OGG, Opus, FLAC");
    return names;
}

QString AudioInput::rawValue() const {
    return QLatin1String(audioRows[m_value].raw);
}

QString AudioInput::demuxer() const {
    return QLatin1String(audioRows[m_value].demuxer);
}

std::optional<AudioFormat> AudioFormat::fromRawValue(const QString &rawValue) {
    if (rawValue == QLatin1String("mp3"))
        return AudioFormat(mp3);
    if (rawValue == QLatin1String("ogg"))
        return AudioFormat(ogg);
    return std::nullopt;
}

const QList<AudioFormat> &AudioFormat::allCases() {
    static const QList<AudioFormat> cases{AudioFormat(mp3), AudioFormat(ogg)};
    return cases;
}

QString AudioFormat::rawValue() const {
    // Every value other than mp3 reads as ogg; a third format would need its own branch here and
    // in description().
    return m_value == mp3 ? QStringLiteral("mp3") : QStringLiteral("ogg");
}

QString AudioFormat::title() const {
    return rawValue().toUpper();
}

QString AudioFormat::description() const {
    return m_value == mp3
               ? QStringLiteral("Для прослушивания, пересылки и расшифровки.")
               : QStringLiteral("Копирует Opus и Vorbis, остальные дорожки переводит в Opus.");
}
