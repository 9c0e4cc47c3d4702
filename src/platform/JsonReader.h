#pragma once

#include "Date.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// Strict reading of one JSON object: a required member that is missing, null or of the wrong
// type throws JsonDecodingError; an optional member that is missing or null is absent, and one
// of the wrong type throws as well. Unknown members are ignored.
class JsonReader {
public:
    // The whole text must be one JSON object (UTF-8, nothing after it).
    static QJsonObject parseObject(const QByteArray &data);

    explicit JsonReader(QJsonObject object)
        : m_object(std::move(object)) {}

    const QJsonObject &object() const { return m_object; }

    QString string(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    bool boolean(const QString &key) const;
    std::optional<bool> optionalBoolean(const QString &key) const;
    double number(const QString &key) const;
    std::optional<double> optionalNumber(const QString &key) const;
    int integer(const QString &key) const;
    std::optional<int> optionalInteger(const QString &key) const;
    QUuid uuid(const QString &key) const;
    std::optional<QUuid> optionalUuid(const QString &key) const;
    // Seconds since 1 January 2001, refused when out of the convertible range.
    Date date(const QString &key) const;
    QJsonObject nestedObject(const QString &key) const;
    std::optional<QJsonObject> optionalObject(const QString &key) const;
    QJsonArray array(const QString &key) const;

    // Single values, for the elements of arrays and maps.
    static QString stringValue(const QJsonValue &value, const QString &context);
    static int integerValue(const QJsonValue &value, const QString &context);
    static QJsonObject objectValue(const QJsonValue &value, const QString &context);
    // A map key that must be a decimal integer (optional sign, digits only, within int).
    static int integerKey(const QString &key, const QString &context);

private:
    QJsonValue required(const QString &key) const;
    std::optional<QJsonValue> present(const QString &key) const;

    QJsonObject m_object;
};
