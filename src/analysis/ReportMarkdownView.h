#pragma once

#include "analysis/ReportMarkdownBlock.h"

#include <QString>
#include <QWidget>

// Draws a report from its Markdown: headings, list items with their markers, tables and plain
// paragraphs in one column, all text selectable, links shown but never opened.
class ReportMarkdownView : public QWidget {
    Q_OBJECT

public:
    explicit ReportMarkdownView(const QString &markdown, QWidget *parent = nullptr);

    QString markdown() const { return m_markdown; }

    // The view of one block that is not part of a table.
    static QWidget *render(const ReportMarkdownBlock &block, QWidget *parent = nullptr);

private:
    QString m_markdown;
};
