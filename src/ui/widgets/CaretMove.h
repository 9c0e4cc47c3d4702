#pragma once

#include <optional>

class QKeyEvent;

// A move of the text caret asked for by a key, as the desktop's standard keys have it: arrows
// by character and line, Ctrl+arrows by word, Home and End to the ends of the line, Ctrl+Home
// and Ctrl+End to the ends of the text, Page Up and Page Down by a screenful; with Shift the
// move extends the selection. For views that draw their own text.
struct CaretMove {
    enum class Unit {
        character,
        word,
        line,     // to the next or previous line as drawn, keeping the caret's column
        page,     // a screenful up or down, keeping the caret's column
        lineEdge, // the start or end of the line as drawn
        textEdge, // the start or end of the whole text
    };

    Unit unit = Unit::character;
    bool forward = true;
    bool extend = false; // the selection grows from its anchor

    // The move that `key` asks for; none for any other key.
    static std::optional<CaretMove> of(const QKeyEvent *key);

    bool operator==(const CaretMove &other) const = default;
};
