/*
 * Finds the move for a key in a fixed table of Qt's standard keys, where the first matching row
 * wins. Which keys match is left to the platform's bindings through QKeyEvent::matches(), so no
 * key codes appear here. An empty result tells the caller that the key moves no caret.
 */
#include "CaretMove.h"

#include <QKeyEvent>
#include <QKeySequence>

std::optional<CaretMove> CaretMove::of(const QKeyEvent *key) {
    using Key = QKeySequence::StandardKey;
    using U = Unit;
    // Each row fills CaretMove by position: unit, forward, extend. The last two are both bool, so
    // swapping those fields in the struct would still compile and turn moves into selections.
    struct Binding {
        Key key;
        CaretMove move;
    };
    // The selecting keys first: where a platform binds one key to both, Shift selects.
    static const Binding bindings[] = {
        {Key::SelectNextChar, {U::character, true, true}},
        {Key::SelectPreviousChar, {U::character, false, true}},
        {Key::SelectNextWord, {U::word, true, true}},
        {Key::SelectPreviousWord, {U::word, false, true}},
        {Key::SelectNextLine, {U::line, true, true}},
        {Key::SelectPreviousLine, {U::line, false, true}},
        {Key::SelectNextPage, {U::page, true, true}},
        {Key::SelectPreviousPage, {U::page, false, true}},
        {Key::SelectStartOfLine, {U::lineEdge, false, true}},
        {Key::SelectEndOfLine, {U::lineEdge, true, true}},
        {Key::SelectStartOfDocument, {U::textEdge, false, true}},
        {Key::SelectEndOfDocument, {U::textEdge, true, true}},
        {Key::MoveToNextChar, {U::character, true, false}},
        {Key::MoveToPreviousChar, {U::character, false, false}},
        {Key::MoveToNextWord, {U::word, true, false}},
        {Key::MoveToPreviousWord, {U::word, false, false}},
        {Key::MoveToNextLine, {U::line, true, false}},
        {Key::MoveToPreviousLine, {U::line, false, false}},
        {Key::MoveToNextPage, {U::page, true, false}},
        {Key::MoveToPreviousPage, {U::page, false, false}},
        {Key::MoveToStartOfLine, {U::lineEdge, false, false}},
        {Key::MoveToEndOfLine, {U::lineEdge, true, false}},
        {Key::MoveToStartOfDocument, {U::textEdge, false, false}},
        {Key::MoveToEndOfDocument, {U::textEdge, true, false}},
    };
    // A key bound to SelectPreviousWord, for one, gives a move by word, backward, that extends the
    // selection.
    for (const Binding &binding : bindings)
        if (key->matches(binding.key))
            return binding.move;
    return std::nullopt;
}
