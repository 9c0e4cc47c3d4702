#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Checks of recorded or played sound: the strength of one frequency and the loudness of raw
// 16 kHz mono s16le samples, and decoding of any media file to such samples with the real
// ffmpeg.
namespace ToneAnalysis {

constexpr int sampleRate = 16000;

// The whole first audio stream of a file as 16 kHz mono s16le (empty when ffmpeg fails).
QByteArray decode(const QString &path);
// Amplitude (0..1 of full scale) of a sine at `frequency` in the samples.
double toneAmplitude(const QByteArray &samples, double frequency);
// Root mean square (0..1 of full scale).
double rms(const QByteArray &samples);
// The indexes of the samples that differ by more than `tolerance` (of full scale) from what a
// sine of `frequency` makes of the two samples before them: where sound was lost, added or
// reordered, or where the sine starts or ends. Silence is its own prediction.
QList<qsizetype> toneBreaks(const QByteArray &samples, double frequency, double tolerance);
// The first and the last index of a sample at least `level` (of full scale) loud, or none.
std::optional<std::pair<qsizetype, qsizetype>> loudSpan(const QByteArray &samples, double level);
// Seconds of sound in raw samples.
inline double seconds(const QByteArray &samples) {
    return samples.size() / 2.0 / sampleRate;
}

} // namespace ToneAnalysis
