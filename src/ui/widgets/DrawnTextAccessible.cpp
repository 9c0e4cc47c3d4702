/*
 * Builds most of the text interface from four answers of the derived view: selectedRange(),
 * select(), clearSelection() and stretch(). There is at most one selection, with index 0, and
 * calls for another index change nothing. The three text queries differ only in the side they pass
 * to stretch(), and all end in textOf(), which reads the characters through the view's own text().
 */
#include "DrawnTextAccessible.h"

#include <tuple>

DrawnTextAccessible::DrawnTextAccessible(QWidget *view, QAccessible::Role role)
    : QAccessibleWidget(view, role) {}

void *DrawnTextAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The text interface is a second base class with its own address inside the object, so the
    // pointer must be cast to it before it becomes a void pointer.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State DrawnTextAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

// Both offsets are set first, so another index or no selection yields 0 and 0.
void DrawnTextAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0)
        return;
    if (const std::optional<std::pair<int, int>> range = selectedRange())
        std::tie(*startOffset, *endOffset) = *range;
}

int DrawnTextAccessible::selectionCount() const {
    return selectedRange() ? 1 : 0;
}

// With room for one selection only, adding one replaces the present one.
void DrawnTextAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void DrawnTextAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        clearSelection();
}

void DrawnTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        select(startOffset, endOffset);
}

// The caret is set as an empty selection, so views need no separate method for it.
void DrawnTextAccessible::setCursorPosition(int position) {
    select(position, position);
}

QString DrawnTextAccessible::textOf(std::pair<int, int> stretch, int *startOffset,
                                    int *endOffset) const {
    std::tie(*startOffset, *endOffset) = stretch;
    // Both base classes have a text(), so the bare name would be ambiguous; the call through the
    // cast is still virtual and reaches the view's.
    return static_cast<const QAccessibleTextInterface *>(this)->text(stretch.first, stretch.second);
}

QString DrawnTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int *startOffset, int *endOffset) const {
    return textOf(stretch(offset, boundaryType, Side::at), startOffset, endOffset);
}

QString DrawnTextAccessible::textBeforeOffset(int offset,
                                              QAccessible::TextBoundaryType boundaryType,
                                              int *startOffset, int *endOffset) const {
    return textOf(stretch(offset, boundaryType, Side::before), startOffset, endOffset);
}

QString DrawnTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const {
    return textOf(stretch(offset, boundaryType, Side::after), startOffset, endOffset);
}
