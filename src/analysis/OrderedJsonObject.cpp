#include "OrderedJsonObject.h"

#include <QJsonArray>
#include <QJsonDocument>

QByteArray OrderedJsonObject::encode(const QJsonValue &value) {
    // Qt writes only documents; a one-element array carries any value, and its brackets go.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

OrderedJsonObject &OrderedJsonObject::add(const QString &key, const QJsonValue &value) {
    return addEncoded(key, encode(value));
}

OrderedJsonObject &OrderedJsonObject::addEncoded(const QString &key, const QByteArray &json) {
    if (!m_members.isEmpty())
        m_members += ',';
    m_members += encode(key) + ':' + json;
    return *this;
}
