#pragma once

#include "ui/widgets/DrawnTextAccessible.h"

#include <QHash>

// What assistive tools see of a drawn report, as of a read-only text view: the whole report's
// plain text with the caret and the selection (tables read as cells separated by tabs and rows by
// line breaks), and the view's elements as children (headings marked as headings, paragraphs as
// text, each table as its own widget), a table's cells as its children, the cells of its heading
// row marked as headings, and every link a child of its paragraph or cell that can be pressed.
// The children are made when asked for, so a long report costs nothing until a tool walks it.
class ReportMarkdownAccessible : public DrawnTextAccessible {
public:
    // Lets Qt make these interfaces for report views and their tables.
    static void installFactory();

    explicit ReportMarkdownAccessible(QWidget *widget);
    ~ReportMarkdownAccessible() override;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    // The text is the report view's; a table speaks through its cells.
    void *interface_cast(QAccessible::InterfaceType type) override;

    // The report's text for a report view, with the caret of its selection; none for a table.
    int characterCount() const override;
    QString text(int startOffset, int endOffset) const override;
    int cursorPosition() const override;
    // Where a character is drawn, in a paragraph laid out or a table's cell, and scrolling to
    // one.
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    // No attributes at all.
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    using QAccessibleWidget::text;

protected:
    // The view's selection, its positions given as offsets of the report's text; none for a
    // table. Setting it scrolls nothing.
    std::optional<std::pair<int, int>> selectedRange() const override;
    void select(int start, int end) override;
    void clearSelection() override;
    // Characters, words and sentences found around the offset, lines and paragraphs as the
    // report's paragraphs and table rows.
    std::pair<int, int> stretch(int offset, QAccessible::TextBoundaryType boundary,
                                Side side) const override;

private:
    // The stretch [start, end) of the report's text around `offset` that `boundary` makes.
    std::pair<int, int> stretchAt(int offset, QAccessible::TextBoundaryType boundary) const;

    mutable QHash<int, QAccessible::Id> m_children;
};
