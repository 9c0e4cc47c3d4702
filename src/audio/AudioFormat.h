/*
 * Wraps an enum in a small value type that can be copied, compared and hashed, with its text forms
 * defined out of line.
 */
#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// An output format of audio extraction.
class AudioFormat {
public:
    enum Value { mp3, ogg };

    // Not explicit, so a bare AudioFormat::mp3 converts wherever an AudioFormat is expected.
    constexpr AudioFormat(Value value)
        : m_value(value) {}

    static std::optional<AudioFormat> fromRawValue(const QString &rawValue);
    static const QList<AudioFormat> &allCases();

    Value value() const { return m_value; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;
    QString description() const;

    friend bool operator==(AudioFormat a, AudioFormat b) { return a.m_value == b.m_value; }
    friend size_t qHash(AudioFormat format, size_t seed = 0) {
        return ::qHash(int(format.m_value), seed);
    }

private:
    Value m_value;
};
