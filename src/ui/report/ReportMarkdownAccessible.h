#pragma once

#include <QAccessibleWidget>
#include <QHash>

// What assistive tools see of a drawn report, as of a read-only text view: the whole report's
// plain text with the caret and the selection (tables read as cells separated by tabs and rows by
// line breaks), and the view's elements as children (headings marked as headings, paragraphs as
// text, each table as its own widget), a table's cells as its children, the cells of its heading
// row marked as headings, and every link a child of its paragraph or cell that can be pressed.
// The children are made when asked for, so a long report costs nothing until a tool walks it.
class ReportMarkdownAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // Lets Qt make these interfaces for report views and their tables.
    static void installFactory();

    explicit ReportMarkdownAccessible(QWidget *widget);
    ~ReportMarkdownAccessible() override;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // The report's text, for a report view.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    using QAccessibleWidget::text;

private:
    // The stretch [start, end) of the report's text around `offset` that `boundary` makes.
    std::pair<int, int> stretchAt(int offset, QAccessible::TextBoundaryType boundary) const;

    mutable QHash<int, QAccessible::Id> m_children;
};
