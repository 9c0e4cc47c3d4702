/*
 * Turns the members of one JSON object into typed values or throws JsonDecodingError. A getter
 * first looks its member up, through required when absence is an error or through present when it
 * is not, and then a check of the type converts the value or throws. The key travels along as the
 * context that becomes the error's detail. UUIDs and dates are read as a string or a number first
 * and parsed from that.
 */
#include "JsonReader.h"

#include "JsonDecodingError.h"
#include "UuidText.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace {
// Does not return, so the code after a check can rely on the check having passed.
[[noreturn]] void corrupted(const QString &context) {
    throw JsonDecodingError(JsonDecodingError::corrupted, context);
}

bool booleanValue(const QJsonValue &value, const QString &context) {
    if (!value.isBool())
        corrupted(context);
    return value.toBool();
}

double numberValue(const QJsonValue &value, const QString &context) {
    if (!value.isDouble())
        corrupted(context);
    return value.toDouble();
}

// Accepts only finite whole numbers within int: 3.0 gives 3, while 3.5 and 2147483648 are refused.
// The range test must come before the cast, because converting a double that does not fit into int
// is undefined behaviour.
bool toInt(double value, int &out) {
    if (!std::isfinite(value) || value != std::trunc(value) ||
        value < double(std::numeric_limits<int>::min()) ||
        value > double(std::numeric_limits<int>::max()))
        return false;
    out = int(value);
    return true;
}
} // namespace

QJsonObject JsonReader::parseObject(const QByteArray &data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // An array at the top level parses without an error, so the second test is what refuses it.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        corrupted(error.errorString());
    return document.object();
}

// value() gives Undefined for an absent key. An absent member and an explicit null are both
// reported as valueMissing, whereas a wrong type is reported as corrupted by the check that
// follows.
QJsonValue JsonReader::required(const QString &key) const {
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        throw JsonDecodingError(JsonDecodingError::valueMissing, key);
    return value;
}

std::optional<QJsonValue> JsonReader::present(const QString &key) const {
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

QString JsonReader::stringValue(const QJsonValue &value, const QString &context) {
    if (!value.isString())
        corrupted(context);
    return value.toString();
}

int JsonReader::integerValue(const QJsonValue &value, const QString &context) {
    int out = 0;
    // Qt keeps integers without fraction as exact 64-bit values; larger ones fail the range test.
    if (!value.isDouble() || !toInt(value.toDouble(), out))
        corrupted(context);
    return out;
}

QJsonObject JsonReader::objectValue(const QJsonValue &value, const QString &context) {
    if (!value.isObject())
        corrupted(context);
    return value.toObject();
}

// The characters are checked one by one because toInt alone would also accept surrounding
// whitespace. "+7" and "-7" pass, " 7" and "7a" throw, and "99999999999" passes the digit test but
// is refused by toInt as too large.
int JsonReader::integerKey(const QString &key, const QString &context) {
    qsizetype i = 0;
    if (!key.isEmpty() && (key[0] == u'+' || key[0] == u'-'))
        i = 1;
    // True for an empty key and for a sign alone, neither of which has a digit.
    if (i == key.size())
        corrupted(context);
    for (qsizetype j = i; j < key.size(); ++j)
        if (key[j] < u'0' || key[j] > u'9')
            corrupted(context);
    bool ok = false;
    const int value = key.toInt(&ok, 10);
    if (!ok)
        corrupted(context);
    return value;
}

QString JsonReader::string(const QString &key) const {
    return stringValue(required(key), key);
}

std::optional<QString> JsonReader::optionalString(const QString &key) const {
    if (const auto value = present(key))
        return stringValue(*value, key);
    return std::nullopt;
}

bool JsonReader::boolean(const QString &key) const {
    return booleanValue(required(key), key);
}

std::optional<bool> JsonReader::optionalBoolean(const QString &key) const {
    if (const auto value = present(key))
        return booleanValue(*value, key);
    return std::nullopt;
}

double JsonReader::number(const QString &key) const {
    return numberValue(required(key), key);
}

std::optional<double> JsonReader::optionalNumber(const QString &key) const {
    if (const auto value = present(key))
        return numberValue(*value, key);
    return std::nullopt;
}

int JsonReader::integer(const QString &key) const {
    return integerValue(required(key), key);
}

std::optional<int> JsonReader::optionalInteger(const QString &key) const {
    if (const auto value = present(key))
        return integerValue(*value, key);
    return std::nullopt;
}

QUuid JsonReader::uuid(const QString &key) const {
    const auto parsed = UuidText::parse(string(key));
    if (!parsed)
        corrupted(key);
    return *parsed;
}

std::optional<QUuid> JsonReader::optionalUuid(const QString &key) const {
    const auto text = optionalString(key);
    if (!text)
        return std::nullopt;
    // Absence is settled before parsing, so nullopt from this method means missing or null, and
    // text that is no UUID throws.
    const auto parsed = UuidText::parse(*text);
    if (!parsed)
        corrupted(key);
    return parsed;
}

Date JsonReader::date(const QString &key) const {
    const auto parsed = Date::fromSecondsSinceReferenceDate(number(key));
    if (!parsed)
        corrupted(key);
    return *parsed;
}

QJsonObject JsonReader::nestedObject(const QString &key) const {
    return objectValue(required(key), key);
}

std::optional<QJsonObject> JsonReader::optionalObject(const QString &key) const {
    if (const auto value = present(key))
        return objectValue(*value, key);
    return std::nullopt;
}

QJsonArray JsonReader::array(const QString &key) const {
    const QJsonValue value = required(key);
    if (!value.isArray())
        corrupted(key);
    return value.toArray();
}
