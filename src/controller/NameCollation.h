#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>

// Locale-aware comparison of names typed by the user (group names). `standard` orders like a
// file manager: case-insensitive, runs of digits by numeric value ("Группа 2" before
// "Группа 10"); `caseInsensitive` decides whether two names are the same.
class NameCollation {
public:
    enum Mode { standard, caseInsensitive };

    explicit NameCollation(Mode mode, const QLocale &locale = QLocale());

    // Negative, zero or positive, like QString::compare.
    int compare(const QString &a, const QString &b) const;
    bool operator()(const QString &a, const QString &b) const { return compare(a, b) < 0; }

private:
    QCollator m_collator;
};
