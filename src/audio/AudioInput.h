#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// An accepted audio file, known by its lower-case extension.
class AudioInput {
public:
    enum Value { mp3, wav, m4a, aac, ogg, opus, flac };

    constexpr AudioInput(Value value)
        : m_value(value) {}

    static std::optional<AudioInput> fromRawValue(const QString &rawValue);
    // "MP3, WAV, M4A, AAC, OGG, Opus, FLAC"
    static const QString &supportedNames();

    Value value() const { return m_value; }
    QString rawValue() const;
    QString demuxer() const;

    friend bool operator==(AudioInput a, AudioInput b) { return a.m_value == b.m_value; }
    friend size_t qHash(AudioInput format, size_t seed = 0) {
        return ::qHash(int(format.m_value), seed);
    }

private:
    Value m_value;
};
