#pragma once

#include "platform/JsonReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// One analysis template as the administration editor holds it, sent to and read from the
// server. Without `id` it is a new template.
struct TemplateDraft {
    std::optional<QString> id;
    std::optional<qint64> version;
    QString title;
    QString prompt;
    QStringList sections;
    bool enabled = true;
    std::optional<bool> fixed_layout;

    // The template a new one starts from.
    static TemplateDraft blank();

    static TemplateDraft decode(const JsonReader &reader);
    // Compact JSON with the members in the order above; absent optionals are left out.
    QByteArray encode() const;

    friend bool operator==(const TemplateDraft &, const TemplateDraft &) = default;
};
