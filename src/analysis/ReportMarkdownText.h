#pragma once

#include <QFlags>
#include <QList>
#include <QString>

// Text with the inline styles of Markdown: emphasis, strong emphasis, inline code,
// strikethrough and links. Two values are equal when they have the same characters with the same
// styles, however they were put together.
//
// Kept as the characters and the list of styled stretches, so plain text (most table cells) costs
// one string.
class ReportMarkdownText {
public:
    enum Style {
        emphasis = 0x1,
        strong = 0x2,
        code = 0x4,
        strikethrough = 0x8,
    };
    Q_DECLARE_FLAGS(Styles, Style)

    struct Run {
        QString text;
        Styles styles;
        QString link; // empty: not a link

        bool operator==(const Run &other) const = default;
    };

    // One stretch of characters with styles or a link; the stretches are in order, never empty,
    // never overlapping, and two next to each other differ in styles or link.
    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
        Styles styles;
        QString link;

        qsizetype end() const { return start + length; }
        bool operator==(const Span &other) const = default;
    };

    ReportMarkdownText() = default;
    // Plain text without any style.
    explicit ReportMarkdownText(const QString &text);

    // Appends `text`; a stretch with the same styles and link as the last one extends it.
    void append(const QString &text, Styles styles = {}, const QString &link = {});
    void append(const ReportMarkdownText &other);
    // Removes one line break at the very end, if there is one.
    void chopFinalLineBreak();

    // The text as runs of uniform style, plain stretches included.
    QList<Run> runs() const;
    const QList<Span> &spans() const { return m_spans; }
    const QString &toPlainText() const { return m_text; }
    qsizetype size() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }

    bool operator==(const ReportMarkdownText &other) const = default;

private:
    QString m_text;
    QList<Span> m_spans;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ReportMarkdownText::Styles)

Q_DECLARE_TYPEINFO(ReportMarkdownText::Span, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(ReportMarkdownText, Q_RELOCATABLE_TYPE);
