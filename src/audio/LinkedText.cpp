/*
 * Builds text from runs and joins neighbours with equal links as they arrive, so equal content
 * gives equal run lists and the default comparison holds.
 */
#include "LinkedText.h"

void LinkedText::append(QStringView text, const QString &link) {
    if (text.isEmpty())
        return;
    if (!m_runs.isEmpty() && m_runs.last().link == link)
        m_runs.last().text.append(text);
    else
        m_runs.append(Run{text.toString(), link});
}

void LinkedText::append(const QString &text, const QString &link) {
    append(QStringView(text), link);
}

QString LinkedText::toPlainText() const {
    QString text;
    for (const Run &run : m_runs)
        text += run.text;
    return text;
}
