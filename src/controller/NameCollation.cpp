/*
 * Configures one collator for both modes: case is ignored, punctuation counts, and only `standard`
 * compares digit runs as numbers.
 */
#include "NameCollation.h"

NameCollation::NameCollation(Mode mode, const QLocale &locale)
    : m_collator(locale) {
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(mode == standard);
    m_collator.setIgnorePunctuation(false);
}

int NameCollation::compare(const QString &a, const QString &b) const {
    return m_collator.compare(a, b);
}
