#pragma once

#include "platform/JsonReader.h"

#include <QJsonValue>
#include <QString>

#include <optional>

// One line of the template administration's list; only ever read from the server.
struct TemplateSummary {
    QString id;
    QString title;
    qint64 version = 0;
    bool enabled = false;

    static TemplateSummary decode(const JsonReader &reader);

    // A template's revision: a JSON number with an integral value within 64 bits; anything else
    // makes the whole reply undecodable. Absent or null gives none.
    static std::optional<qint64> optionalVersion(const JsonReader &reader, const QString &key);

    friend bool operator==(const TemplateSummary &, const TemplateSummary &) = default;
};
