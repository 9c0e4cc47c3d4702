#pragma once

#include <QIODevice>

#include <optional>

// The chunk walk that judges a WAV track (RIFF, RF64 or BW64 of "WAVE") by its header alone.
namespace WavHeader {

// Whether the device, read from its start, holds at least one audio frame: the data chunk's
// size, cut to the bytes actually present, over the block size of the "fmt " chunk before it.
// None when the device does not start like a WAV file. Reads chunk headers only.
std::optional<bool> hasAudioFrames(QIODevice &device);

} // namespace WavHeader
