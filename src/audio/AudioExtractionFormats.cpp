/*
 * Maps a path's extension to a demuxer name, trying video before audio, and accepts as a source
 * only an existing file with such a mapping.
 */
#include "AudioExtraction.h"

#include "AudioInput.h"
#include "VideoFormat.h"

#include <QFileInfo>

namespace AudioExtraction {

std::optional<QString> demuxer(const QString &path) {
    // Only the part after the last dot counts: "a.b.MP3" gives "mp3".
    const QString extension = QFileInfo(path).suffix().toLower();
    if (auto video = VideoFormat::fromRawValue(extension))
        return video->demuxer();
    if (auto audio = AudioInput::fromRawValue(extension))
        return audio->demuxer();
    return std::nullopt;
}

bool supportedSource(const QString &path) {
    if (path.isEmpty() || !demuxer(path))
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

} // namespace AudioExtraction
