#pragma once

#include "LinkedText.h"

#include <QString>
#include <QStringView>

#include <vector>

// The transcript as the meeting page draws it: all its lines in one string ("\n" between them),
// where each line starts, and the links with the characters they cover. Made once, off the main
// thread for a long transcript, and read-only after, so threads may share it; showing it, reading
// it to assistive tools or copying from it takes nothing but the part asked for.
class TranscriptDocument {
public:
    struct Link {
        qsizetype start = 0;
        qsizetype end = 0; // one past its last character
        QString href;
    };

    // Where a text differs from the one it replaces: from `position` on, `removed` characters of
    // the old text became `inserted` characters of the new one.
    struct Change {
        qsizetype position = 0;
        qsizetype removed = 0;
        qsizetype inserted = 0;

        bool operator==(const Change &other) const = default;
    };

    // One empty line.
    TranscriptDocument();
    explicit TranscriptDocument(const LinkedText &content);

    const QString &text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }

    int lineCount() const { return int(m_starts.size()) - 1; }
    qsizetype lineStart(int line) const { return m_starts[size_t(line)]; }
    // Before the line's "\n".
    qsizetype lineEnd(int line) const { return m_starts[size_t(line) + 1] - 1; }
    QStringView line(int line) const {
        return QStringView(m_text).sliced(lineStart(line), lineEnd(line) - lineStart(line));
    }
    // The line that holds `position` (a "\n" belongs to the line it ends).
    int lineOf(qsizetype position) const;

    // In text order.
    const std::vector<Link> &links() const { return m_links; }
    // The first link that ends after `position`: links().size() when none does.
    qsizetype linkAfter(qsizetype position) const;
    // The link over the character at `position`; -1 where there is none.
    qsizetype linkAt(qsizetype position) const;

    // What differs from `before`: the text both share at the start and at the end is left out.
    Change changeFrom(const TranscriptDocument &before) const;

private:
    QString m_text;
    std::vector<qsizetype> m_starts; // of every line, then one past the text's end
    std::vector<Link> m_links;
};
