/*
 * Maps the two retention switches to JSON booleans and back; decoding reads both, so the struct's
 * defaults play no part in it.
 */
#include "RetentionSettings.h"

#include "platform/JsonReader.h"

QJsonObject RetentionSettings::toJson() const {
    return QJsonObject{{QStringLiteral("video"), video}, {QStringLiteral("audio"), audio}};
}

RetentionSettings RetentionSettings::fromJson(const QJsonObject &object) {
    const JsonReader reader(object);
    return RetentionSettings{reader.boolean(QStringLiteral("video")),
                             reader.boolean(QStringLiteral("audio"))};
}
