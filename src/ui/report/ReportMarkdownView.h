#pragma once

#include "ReportMarkdownSelection.h"
#include "ReportMarkdownTable.h"
#include "ReportMarkdownTextCache.h"
#include "analysis/ReportMarkdownParagraph.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class ReportMarkdownDocument;

// Draws a report from its Markdown: headings, list items with their markers, tables and plain
// paragraphs in one column, all text selectable, links shown but never opened.
//
// The Markdown is parsed in the background. The report is drawn by this one widget, and each
// table by one widget of its own; elements are laid out a bounded piece at a time, only as far
// as the reader has come, so neither a long report nor a huge element holds up the window.
class ReportMarkdownView : public QWidget {
    Q_OBJECT
    // Nothing is left to lay out for the part in view.
    Q_PROPERTY(bool settled READ isSettled NOTIFY settledChanged)

public:
    explicit ReportMarkdownView(const QString &markdown, QWidget *parent = nullptr);
    ~ReportMarkdownView() override;

    QString markdown() const { return m_markdown; }
    // Shows another text; a parse still running for the previous one stops, and whatever it
    // comes back with is dropped.
    void setMarkdown(const QString &markdown);

    // The parsed report, null until the background parse of the current text is back.
    const ReportMarkdownDocument *document() const { return m_document.get(); }
    bool isSettled() const { return m_settled; }

    // What is laid out so far: the entries (elements) that have a place, and each one's place.
    qsizetype laidOutEntries() const { return m_places.size(); }
    QRect entryRect(qsizetype entry) const;
    // Where the text of a non-table entry starts, inside its rect.
    QPoint textOrigin(qsizetype entry) const;
    // The font of a non-table entry's text and the extra space between its lines.
    ReportMarkdownTextLayout::Style textStyle(const ReportMarkdownParagraph &paragraph) const;
    // Where the character at `offset` of a non-table entry is drawn, in this widget.
    QRect characterRect(qsizetype entry, qsizetype offset);
    // Where the caret stands at `offset` of an entry's text, in this widget; empty while that part
    // is not laid out (or, in a table, has no widget).
    QRect caretRect(qsizetype entry, qsizetype offset);
    // The place nearest to a point of this widget; none while nothing is laid out.
    std::optional<ReportMarkdownSelection::Position> positionAt(QPoint point);
    // Scrolls a place of the report into view.
    void scrollToPlace(qsizetype entry, qsizetype offset);
    // The widget of a table entry while the table is near the part in view.
    ReportMarkdownTable *tableView(qsizetype entry) const { return m_tableViews.value(entry); }
    // The entry a table widget shows; -1 for none of ours.
    qsizetype entryOf(const ReportMarkdownTable *table) const;
    // Where the text of a laid-out non-table entry is drawn, in this widget.
    QRect textRect(qsizetype entry) const;
    ReportMarkdownSelection *selection() const { return m_selection; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int elementSpacing = 8;
    static constexpr qreal bodyLineSpacing = 4;
    static constexpr int markerSpacing = 9;

signals:
    // The parse of the current text is back and drawing starts.
    void documentChanged();
    void settledChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Place {
        int top = 0;
        int height = 0;
        int bottom() const { return top + height; }
    };
    // A place in view before the width changed, kept in view while the layout is redone.
    struct Anchor {
        qsizetype entry = 0;
        int top = 0;
    };

    void install(std::shared_ptr<const ReportMarkdownDocument> document);
    void updateStyles();
    void restartLayout();
    void updateHint();
    void schedule();
    void step();
    void layoutPiece();
    bool needsMore() const;
    bool isComplete() const;
    int laidOutHeight() const;
    // The part of this widget that can be seen: its ancestors' bounds, ignoring its own height.
    QRect viewArea() const;
    QAbstractScrollArea *scrollArea() const;
    void syncTables();
    void setSettled(bool settled);
    void scrollToTarget();

    // Layout details of one non-table entry.
    int paddingAbove(const ReportMarkdownParagraph &paragraph) const;
    int paddingBelow(const ReportMarkdownParagraph &paragraph) const;
    int textLeft(const ReportMarkdownParagraph &paragraph) const;
    qreal textWidth(const ReportMarkdownParagraph &paragraph) const;
    std::shared_ptr<ReportMarkdownTable::Layout> tableLayout(qsizetype entry);
    int tableHeight(const ReportMarkdownTable::Layout &layout) const;
    qsizetype entryAt(int y) const;

    const ReportMarkdownText *textOf(qsizetype entry) const;
    void ensureVisible(const QRect &rect);
    void selectionChanged();
    // The next link after `from` (before it, going back) other than the one selected now.
    std::optional<std::pair<ReportMarkdownSelection::Position, ReportMarkdownSelection::Position>>
    linkAfter(ReportMarkdownSelection::Position from, bool forward) const;

    QString m_markdown;
    quint64 m_generation = 0; // of the text whose parse is awaited
    std::shared_ptr<std::atomic<bool>> m_cancelParse = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<const ReportMarkdownDocument> m_document;

    // The layout: a place for each entry laid out so far, top to bottom; the last one may still
    // be growing.
    int m_width = -1;
    QList<Place> m_places;
    bool m_lastComplete = true;
    QHash<qsizetype, std::shared_ptr<ReportMarkdownTable::Layout>> m_tables;
    QHash<qsizetype, ReportMarkdownTable *> m_tableViews;
    ReportMarkdownTextCache m_texts; // by entry
    std::optional<Anchor> m_anchor;
    std::optional<int> m_scrollTarget; // where the anchor's entry is back in place
    int m_heldHeight = 0; // kept until laid out that far: the reader's place stays in range
    int m_hintHeight = 0;

    ReportMarkdownTextLayout::Style m_bodyStyle;
    ReportMarkdownTextLayout::Style m_headingStyles[3]; // levels 1, 2 and 3 to 6
    ReportMarkdownTextLayout::Style m_cellStyles[2];    // heading row, other rows

    QTimer m_stepTimer;
    QRect m_steppedArea; // the part in view at the last step
    bool m_settled = false;
    QPointer<QWidget> m_scrollViewport; // of the scroll area this view is in
    ReportMarkdownSelection *m_selection = nullptr;
    mutable QHash<QString, int> m_markerWidths;
};
