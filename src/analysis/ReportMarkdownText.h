#pragma once

#include <QFlags>
#include <QList>
#include <QString>

// Text with the inline styles of Markdown: emphasis, strong emphasis, inline code,
// strikethrough and links. Two values are equal when they have the same characters with the same
// styles, however they were put together.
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

    ReportMarkdownText() = default;
    // Plain text without any style.
    explicit ReportMarkdownText(const QString &text);

    // Appends `text`; a run with the same styles and link as the last one extends it.
    void append(const QString &text, Styles styles = {}, const QString &link = {});
    void append(const ReportMarkdownText &other);
    // Removes one line break at the very end, if there is one.
    void chopFinalLineBreak();

    const QList<Run> &runs() const { return m_runs; }
    QString toPlainText() const;
    bool isEmpty() const { return m_runs.isEmpty(); }

    bool operator==(const ReportMarkdownText &other) const = default;

private:
    QList<Run> m_runs;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ReportMarkdownText::Styles)
