#pragma once

#include "platform/JsonReader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

// One analysis result as the server made it. Reports are stored and exported as they came;
// nothing here interprets them.
struct AnalysisReport {
    struct Section {
        QString heading;
        QStringList items;

        friend bool operator==(const Section &, const Section &) = default;
    };

    QUuid id;
    QString owner;        // subject of the account it was made for
    QString owner_issuer; // issuer of that account
    QString title;
    QString template_id;
    QString template_title;
    qint64 template_version = 0;
    QString model;
    QString created_at; // ISO 8601 text, kept and compared as text
    QList<Section> sections;
    QString markdown;
    QString html;

    // All twelve members are required; unknown ones are ignored. Throws JsonDecodingError.
    static AnalysisReport decode(const JsonReader &reader);
    // Compact JSON, members in the order above, "id" in upper case.
    QByteArray encode() const;

    friend bool operator==(const AnalysisReport &, const AnalysisReport &) = default;
};
