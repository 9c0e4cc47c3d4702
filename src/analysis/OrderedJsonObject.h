#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// A compact JSON object whose members keep the order in which they were added (QJsonObject
// sorts its keys). Readers must not depend on the order; it only keeps the files and request
// bodies in the order people expect to read them.
class OrderedJsonObject {
public:
    OrderedJsonObject &add(const QString &key, const QJsonValue &value);
    // A member whose value is already encoded JSON (an object of this kind, for nesting).
    OrderedJsonObject &addEncoded(const QString &key, const QByteArray &json);

    QByteArray toJson() const { return '{' + m_members + '}'; }

    // One value in compact JSON text.
    static QByteArray encode(const QJsonValue &value);

private:
    QByteArray m_members;
};
