#include "Date.h"

#include <chrono>
#include <cmath>

namespace {
// 1 January 2001 00:00:00 UTC in Unix seconds.
constexpr double referenceUnixSeconds = 978307200.0;
// Milliseconds up to 2^53 are exact in a double and far inside QDateTime's range
// (about 285,000 years either way).
constexpr double maxUnixMilliseconds = 9007199254740992.0;

bool convertible(double seconds) {
    return std::isfinite(seconds) &&
           std::fabs((seconds + referenceUnixSeconds) * 1000.0) < maxUnixMilliseconds;
}
} // namespace

Date Date::now() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const double unixSeconds = std::chrono::duration<double>(sinceEpoch).count();
    return Date(unixSeconds - referenceUnixSeconds);
}

std::optional<Date> Date::fromSecondsSinceReferenceDate(double seconds) {
    if (!convertible(seconds))
        return std::nullopt;
    return Date(seconds);
}

Date Date::fromDateTime(const QDateTime &dateTime) {
    return Date(double(dateTime.toMSecsSinceEpoch()) / 1000.0 - referenceUnixSeconds);
}

qint64 Date::toUnixMilliseconds() const {
    return qint64(std::floor((m_seconds + referenceUnixSeconds) * 1000.0));
}

QDateTime Date::toDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(toUnixMilliseconds(), Qt::UTC);
}
