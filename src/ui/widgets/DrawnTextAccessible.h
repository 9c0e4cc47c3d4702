#pragma once

#include "AccessibleTextWindow.h"

#include <QAccessibleWidget>

#include <optional>
#include <utility>

// What assistive tools get of the text of a view that draws its own, as of a stock read-only text
// view: the caret and the selection, which they may also set, and the text by character, word,
// sentence, line or paragraph at, before or after any offset. A view's interface derives from it
// and answers, from its own document, what these are made of; the rest of the text interface
// (the text between two offsets, where a character is drawn, scrolling to it) is its own.
class DrawnTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    void setCursorPosition(int position) override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;

protected:
    using Side = AccessibleTextWindow::Side;

    DrawnTextAccessible(QWidget *view, QAccessible::Role role);

    // The selection as the offsets [start, end); none while nothing is selected.
    virtual std::optional<std::pair<int, int>> selectedRange() const = 0;
    // Selects [start, end), the caret at `end`; equal offsets put the caret there.
    virtual void select(int start, int end) = 0;
    // Leaves the caret where it is.
    virtual void clearSelection() = 0;
    // The stretch [start, end) of text that `boundary` makes at, before or after `offset` (-1
    // standing for the end), as the view answers where there is none.
    virtual std::pair<int, int> stretch(int offset, QAccessible::TextBoundaryType boundary,
                                        Side side) const = 0;

private:
    QString textOf(std::pair<int, int> stretch, int *startOffset, int *endOffset) const;
};
