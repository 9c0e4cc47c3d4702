#pragma once

#include <QAccessible>
#include <QString>
#include <QStringView>

// The text by character, word or sentence at, before or after an offset, as assistive tools ask
// for it and as Qt's own text widgets answer (the text between the item boundaries around the
// offset), worked out on the stretch of text around the offset, whole lines where they fit: a
// long text is never copied or scanned whole to answer. (Qt's own answer scans the whole text,
// and never returns for a word asked for at the start of a text that starts with a sign.) For
// views that draw their own text; line and paragraph boundaries are theirs to answer.
namespace AccessibleTextWindow {

enum class Side { before, at, after };

// How far the stretch reaches on each side of the offset: far beyond any word or sentence.
inline constexpr qsizetype defaultReach = 2048;

// Sets `start` and `end` to the offsets of the answer in `text`, both -1 when there is none.
QString text(QStringView text, int offset, Side side, QAccessible::TextBoundaryType boundary,
             int *start, int *end, qsizetype reach = defaultReach);

} // namespace AccessibleTextWindow
