#pragma once

#include "AudioExtractionFailure.h"

#include <QString>

#include <optional>

// Synchronous media operations through FFmpeg, ffprobe and the recognizer. Paths are absolute
// local file paths. Every call blocks until its tools have ended: run them in the background.
namespace AudioExtraction {

// FFmpeg's input format for a path's extension (videos first, then audio), without file access.
std::optional<QString> demuxer(const QString &path);
// True when the path has a known extension and names a regular file.
bool supportedSource(const QString &path);

} // namespace AudioExtraction
