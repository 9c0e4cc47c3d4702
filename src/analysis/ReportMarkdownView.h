#pragma once

#include "analysis/ReportMarkdownBlock.h"
#include "analysis/ReportMarkdownElement.h"

#include <QString>
#include <QWidget>

class QVBoxLayout;

// Draws a report from its Markdown: headings, list items with their markers, tables and plain
// paragraphs in one column, all text selectable, links shown but never opened. Elements are built
// a step at a time as the last built one comes into view, so a long report opens at once.
class ReportMarkdownView : public QWidget {
    Q_OBJECT

public:
    explicit ReportMarkdownView(const QString &markdown, QWidget *parent = nullptr);

    QString markdown() const { return m_markdown; }

    // The view of one block that is not part of a table.
    static QWidget *render(const ReportMarkdownBlock &block, QWidget *parent = nullptr);

    static constexpr qsizetype elementsPerStep = 40;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildMore();

    QString m_markdown;
    QList<ReportMarkdownElement> m_elements;
    QVBoxLayout *m_layout = nullptr;
    qsizetype m_built = 0;
    bool m_buildQueued = false;
};
