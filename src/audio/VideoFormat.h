#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// An accepted video file, known by its lower-case extension.
class VideoFormat {
public:
    enum Value { webm, mp4, mov, mkv, avi, m4v };

    constexpr VideoFormat(Value value)
        : m_value(value) {}

    // Exact match of the raw value; the caller lower-cases first.
    static std::optional<VideoFormat> fromRawValue(const QString &rawValue);
    // The format of a regular file by its extension; none for folders, missing files, others.
    static std::optional<VideoFormat> fromFile(const QString &path);
    static const QList<VideoFormat> &allCases();
    // "WebM, MP4, MOV, MKV, AVI, M4V"
    static const QString &supportedNames();

    Value value() const { return m_value; }
    QString rawValue() const;
    // FFmpeg's input format for "-f".
    QString demuxer() const;

    friend bool operator==(VideoFormat a, VideoFormat b) { return a.m_value == b.m_value; }
    friend size_t qHash(VideoFormat format, size_t seed = 0) {
        return ::qHash(int(format.m_value), seed);
    }

private:
    Value m_value;
};
