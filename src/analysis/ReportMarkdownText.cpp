#include "ReportMarkdownText.h"

ReportMarkdownText::ReportMarkdownText(const QString &text) {
    append(text);
}

void ReportMarkdownText::append(const QString &text, Styles styles, const QString &link) {
    if (text.isEmpty())
        return;
    if (!m_runs.isEmpty() && m_runs.last().styles == styles && m_runs.last().link == link) {
        m_runs.last().text += text;
        return;
    }
    m_runs.append(Run{text, styles, link});
}

void ReportMarkdownText::append(const ReportMarkdownText &other) {
    for (const Run &run : other.m_runs)
        append(run.text, run.styles, run.link);
}

void ReportMarkdownText::chopFinalLineBreak() {
    if (m_runs.isEmpty() || !m_runs.last().text.endsWith(u'\n'))
        return;
    m_runs.last().text.chop(1);
    if (m_runs.last().text.isEmpty())
        m_runs.removeLast();
}

QString ReportMarkdownText::toPlainText() const {
    QString text;
    for (const Run &run : m_runs)
        text += run.text;
    return text;
}
