#pragma once

#include <QDateTime>

#include <compare>
#include <optional>

// An instant kept as seconds since 1 January 2001 00:00:00 UTC, the unit of the library's files.
// The double is kept as read: a QDateTime holds only milliseconds, so a stored value would not
// survive a round trip through one.
class Date {
public:
    // The reference instant itself.
    constexpr Date() = default;

    static Date now();
    // None for values that cannot be turned into a QDateTime without overflow (and NaN, infinity).
    static std::optional<Date> fromSecondsSinceReferenceDate(double seconds);
    static Date fromDateTime(const QDateTime &dateTime);

    double secondsSinceReferenceDate() const { return m_seconds; }
    // In UTC; below a millisecond is dropped.
    QDateTime toDateTime() const;
    // The milliseconds of toDateTime() since 1970, without making a QDateTime.
    qint64 toUnixMilliseconds() const;

    friend bool operator==(Date, Date) = default;
    friend auto operator<=>(Date, Date) = default;

private:
    explicit constexpr Date(double seconds)
        : m_seconds(seconds) {}

    double m_seconds = 0;
};
