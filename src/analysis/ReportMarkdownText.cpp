/*
 * Builds styled text as one string plus a list of styled stretches, and splits it back into runs.
 * Plain characters get no stretch; runs() finds them as the gaps.
 */
#include "ReportMarkdownText.h"

ReportMarkdownText::ReportMarkdownText(const QString &text) {
    append(text);
}

void ReportMarkdownText::append(const QString &text, Styles styles, const QString &link) {
    if (text.isEmpty())
        return;
    const qsizetype start = m_text.size();
    m_text += text;
    if (!styles && link.isEmpty())
        return;
    if (!m_spans.isEmpty()) {
        Span &last = m_spans.last();
        // Extending keeps neighbouring stretches different, so equal texts compare equal however
        // they were appended.
        if (last.end() == start && last.styles == styles && last.link == link) {
            last.length += text.size();
            return;
        }
    }
    m_spans.append(Span{start, text.size(), styles, link});
}

void ReportMarkdownText::append(const ReportMarkdownText &other) {
    qsizetype at = 0;
    for (const Span &span : other.m_spans) {
        // Going through the other append() shifts the stretches and merges at the seam.
        append(other.m_text.mid(at, span.start - at));
        append(other.m_text.mid(span.start, span.length), span.styles, span.link);
        at = span.end();
    }
    append(other.m_text.mid(at));
}

void ReportMarkdownText::chopFinalLineBreak() {
    if (!m_text.endsWith(u'\n'))
        return;
    m_text.chop(1);
    // The break may be the last styled character: the stretch shrinks by one, and one that held
    // just the break goes, since none may be empty.
    if (!m_spans.isEmpty() && m_spans.last().end() > m_text.size()) {
        if (--m_spans.last().length == 0)
            m_spans.removeLast();
    }
}

QList<ReportMarkdownText::Run> ReportMarkdownText::runs() const {
    QList<Run> runs;
    qsizetype at = 0;
    for (const Span &span : m_spans) {
        if (span.start > at)
            runs.append(Run{m_text.mid(at, span.start - at), {}, {}});
        runs.append(Run{m_text.mid(span.start, span.length), span.styles, span.link});
        at = span.end();
    }
    if (at < m_text.size())
        runs.append(Run{m_text.mid(at), {}, {}});
    return runs;
}
