#include "ToneAnalysis.h"

#include "MediaFixtures.h"

#include <QProcess>

#include <cmath>
#include <cstring>
#include <vector>

namespace ToneAnalysis {

namespace {

std::vector<double> toDoubles(const QByteArray &samples) {
    // Two bytes make one sample; an odd last byte is dropped.
    std::vector<double> values(size_t(samples.size() / 2));
    for (size_t i = 0; i < values.size(); ++i) {
        qint16 sample;
        // Copied rather than cast, because the byte array promises no alignment for qint16.
        std::memcpy(&sample, samples.constData() + 2 * i, 2);
        // Maps -32768 to -1.0 and 16384 to 0.5; the positive peak stays just below 1.
        values[i] = sample / 32768.0;
    }
    return values;
}

} // namespace

QByteArray decode(const QString &path) {
    QProcess ffmpeg;
    ffmpeg.start(MediaFixtures::ffmpeg(),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-i"), path,
                  QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"),
                  QStringLiteral("1"), QStringLiteral("-ar"), QString::number(sampleRate),
                  QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
    // A failed start, a run longer than 60 seconds, a crash and a nonzero exit all give the same
    // empty result, so partial output is never returned.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

double toneAmplitude(const QByteArray &samples, double frequency) {
    // Goertzel filter: the magnitude of one DFT bin, scaled to a sine's amplitude.
    const std::vector<double> values = toDoubles(samples);
    if (values.empty())
        return 0;
    // For example, 1000 Hz at 16000 samples a second gives pi/8 per sample and a coefficient of
    // about 1.848.
    const double omega = 2 * M_PI * frequency / sampleRate;
    const double coefficient = 2 * std::cos(omega);
    double previous = 0, beforePrevious = 0;
    for (double value : values) {
        const double current = value + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    // A sine of amplitude A over whole periods has a bin magnitude of A * N / 2, hence the factor
    // 2 / N. Rounding can push a power near zero below it, which would make the root NaN.
    return 2 * std::sqrt(std::max(power, 0.0)) / values.size();
}

double rms(const QByteArray &samples) {
    const std::vector<double> values = toDoubles(samples);
    if (values.empty())
        return 0;
    double sum = 0;
    for (double value : values)
        sum += value * value;
    return std::sqrt(sum / values.size());
}

QList<qsizetype> toneBreaks(const QByteArray &samples, double frequency, double tolerance) {
    // A sine obeys x[n] = 2 cos(w) x[n-1] - x[n-2] whatever its amplitude and phase.
    const std::vector<double> values = toDoubles(samples);
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / sampleRate);
    QList<qsizetype> breaks;
    // One wrong sample can be reported up to three times, at n, n + 1 and n + 2, since it also
    // enters the next two predictions.
    for (size_t n = 2; n < values.size(); ++n)
        if (std::fabs(values[n] - coefficient * values[n - 1] + values[n - 2]) > tolerance)
            breaks << qsizetype(n);
    return breaks;
}

std::optional<std::pair<qsizetype, qsizetype>> loudSpan(const QByteArray &samples, double level) {
    const std::vector<double> values = toDoubles(samples);
    std::optional<std::pair<qsizetype, qsizetype>> span;
    for (size_t n = 0; n < values.size(); ++n) {
        if (std::fabs(values[n]) < level)
            continue;
        // The first loud sample sets both ends and later ones move only the second, so quiet gaps
        // stay inside. At level 0.5, the values 0, 0.5, 0, -0.6, 0 give (1, 3), both inclusive.
        if (!span)
            span = std::pair<qsizetype, qsizetype>(qsizetype(n), qsizetype(n));
        span->second = qsizetype(n);
    }
    return span;
}

} // namespace ToneAnalysis
