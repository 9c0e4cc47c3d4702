/*
 * Reads entries of the template list and holds the strict reading of version numbers that
 * TemplateDraft::decode() shares. A version is checked as a double first and then taken from the
 * JSON again as an integer.
 */
#include "TemplateSummary.h"

#include "platform/JsonDecodingError.h"

#include <cmath>

std::optional<qint64> TemplateSummary::optionalVersion(const JsonReader &reader,
                                                       const QString &key) {
    // The double serves only the checks. 9007199254740993 would become 9007199254740992 in it, so
    // the result is read from the object itself.
    const std::optional<double> number = reader.optionalNumber(key);
    if (!number)
        return std::nullopt;
    // 2^63 itself is out of range; every double below it converts exactly.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(*number) || *number != std::trunc(*number) || *number < -limit ||
        *number >= limit)
        throw JsonDecodingError(JsonDecodingError::corrupted, key);
    // Qt keeps integral numbers exactly, beyond the precision of a double.
    return reader.object().value(key).toInteger();
}

TemplateSummary TemplateSummary::decode(const JsonReader &reader) {
    TemplateSummary summary;
    summary.id = reader.string(QStringLiteral("id"));
    summary.title = reader.string(QStringLiteral("title"));
    const std::optional<qint64> version = optionalVersion(reader, QStringLiteral("version"));
    // A list entry must have a version, whereas a draft may go without one.
    if (!version)
        throw JsonDecodingError(JsonDecodingError::valueMissing, QStringLiteral("version"));
    summary.version = *version;
    summary.enabled = reader.boolean(QStringLiteral("enabled"));
    return summary;
}
