/*
 * Maps the two track offsets and the optional notice of a recording to JSON and back.
 */
#include "OnlineAudio.h"

#include "platform/JsonReader.h"

QJsonObject OnlineAudio::toJson() const {
    QJsonObject object{{QStringLiteral("microphoneOffset"), microphoneOffset},
                       {QStringLiteral("systemOffset"), systemOffset}};
    // Left out when absent, which optionalString turns back into an empty optional on reading.
    if (notice)
        object.insert(QStringLiteral("notice"), *notice);
    return object;
}

OnlineAudio OnlineAudio::fromJson(const QJsonObject &object) {
    const JsonReader reader(object);
    return OnlineAudio{reader.number(QStringLiteral("microphoneOffset")),
                       reader.number(QStringLiteral("systemOffset")),
                       reader.optionalString(QStringLiteral("notice"))};
}
