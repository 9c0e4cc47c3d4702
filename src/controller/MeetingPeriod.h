#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// The list's date filter. The raw value is the label of the period picker.
class MeetingPeriod {
public:
    enum Value { all, today, week, month, custom };

    constexpr MeetingPeriod(Value value)
        : m_value(value) {}

    // Exactly one of the five labels; none for any other text.
    static std::optional<MeetingPeriod> fromRawValue(const QString &rawValue);
    // The five periods in picker order.
    static const QList<MeetingPeriod> &allCases();

    Value value() const { return m_value; }
    QString rawValue() const;
    MeetingPeriod id() const { return *this; }

    // Whether `date` falls on a calendar day of the period. Days are those of `zone`; both
    // bounds are inclusive; `start` and `end` count only for `custom`.
    bool contains(const QDateTime &date, const QDateTime &start, const QDateTime &end,
                  const QDateTime &now = QDateTime::currentDateTime(),
                  const QTimeZone &zone = QTimeZone::systemTimeZone()) const;

    // The period's days as instants, in milliseconds since 1970: from the start of its first
    // day up to the start of the day after its last. Testing an instant against them answers
    // as contains() does, without working out the instant's day.
    struct Span {
        qint64 from = 0;
        qint64 until = 0; // not included; not above `from` when no date belongs

        bool contains(qint64 milliseconds) const {
            return from <= milliseconds && milliseconds < until;
        }
        friend bool operator==(const Span &, const Span &) = default;
    };
    // None for `all`, to which every date belongs.
    std::optional<Span> span(const QDateTime &start, const QDateTime &end, const QDateTime &now,
                             const QTimeZone &zone) const;

    friend bool operator==(MeetingPeriod a, MeetingPeriod b) { return a.m_value == b.m_value; }
    friend size_t qHash(MeetingPeriod period, size_t seed = 0) {
        return qHash(period.rawValue(), seed);
    }

private:
    Value m_value;
};
