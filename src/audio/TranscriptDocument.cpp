/*
 * Flattens linked runs into one text with a table of line starts and a list of link ranges, both
 * in ascending order so that positions are found by binary search. changeFrom() compares two such
 * texts and narrows their difference to one replaced stretch.
 */
#include "TranscriptDocument.h"

#include <algorithm>

// An empty text has one line at 0; the last entry is always the text's size plus one.
TranscriptDocument::TranscriptDocument()
    : m_starts{0, 1} {}

TranscriptDocument::TranscriptDocument(const LinkedText &content) {
    qsizetype length = 0;
    for (const LinkedText::Run &run : content.runs())
        length += run.text.size();
    m_text.reserve(length);
    for (const LinkedText::Run &run : content.runs()) {
        if (!run.link.isEmpty())
            m_links.push_back({m_text.size(), m_text.size() + run.text.size(), run.link});
        m_text += run.text;
    }
    m_starts.push_back(0);
    for (qsizetype at = m_text.indexOf(u'\n'); at >= 0; at = m_text.indexOf(u'\n', at + 1))
        m_starts.push_back(at + 1);
    m_starts.push_back(m_text.size() + 1);
}

int TranscriptDocument::lineOf(qsizetype position) const {
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end() - 1, position);
    return std::max(0, int(after - m_starts.begin()) - 1);
}

qsizetype TranscriptDocument::linkAfter(qsizetype position) const {
    // Link ends are exclusive, so a position at a link's end already belongs to what follows.
    return std::upper_bound(m_links.begin(), m_links.end(), position,
                            [](qsizetype at, const Link &link) { return at < link.end; }) -
           m_links.begin();
}

qsizetype TranscriptDocument::linkAt(qsizetype position) const {
    if (position < 0)
        return -1;
    const qsizetype link = linkAfter(position);
    return link < qsizetype(m_links.size()) && m_links[size_t(link)].start <= position ? link : -1;
}

TranscriptDocument::Change TranscriptDocument::changeFrom(const TranscriptDocument &before) const {
    const QChar *old = before.m_text.constData();
    const QChar *now = m_text.constData();
    const qsizetype shorter = std::min(before.size(), size());
    qsizetype head = std::mismatch(old, old + shorter, now).first - old;
    // The shared end may not reach into the shared start.
    qsizetype tail = 0;
    // From "aa" to "aaa" the head takes 2, leaving no tail: the result is {2, 0, 1}.
    while (tail < shorter - head && old[before.size() - 1 - tail] == now[size() - 1 - tail])
        ++tail;
    // Whole characters only: a surrogate pair is not cut.
    if (head > 0 && now[head - 1].isHighSurrogate())
        --head;
    if (tail > 0 && now[size() - tail].isLowSurrogate())
        --tail;
    return {head, before.size() - head - tail, size() - head - tail};
}
