#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <compare>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

// Text selection over a widget that draws its texts itself: a press places the cursor, dragging
// (or a press with Shift) extends the selection, a double click takes a word; the keyboard's copy
// and select-all keys and a context menu work on it. A copy carries plain text only.
class ReportMarkdownSelection : public QObject {
    Q_OBJECT

public:
    // A place between two characters: text number `text` (in drawing order), `offset` in it.
    struct Position {
        qint64 text = 0;
        qsizetype offset = 0;

        auto operator<=>(const Position &other) const = default;
    };

    struct Owner {
        // The place nearest to a point of the mouse's widget; none when there is no text.
        std::function<std::optional<Position>(QPoint)> positionAt;
        // The characters between two places, texts joined as they read.
        std::function<QString(Position, Position)> textBetween;
        // The characters of one text, for finding a word.
        std::function<QString(qint64)> textAt;
        // The place after the last character.
        std::function<Position()> end;
    };

    // Works on the mouse events of `mouseWidget` and the keys of `keyWidget`.
    ReportMarkdownSelection(QWidget *mouseWidget, QWidget *keyWidget, Owner owner);

    bool isEmpty() const { return m_anchor == m_cursor; }
    Position start() const { return std::min(m_anchor, m_cursor); }
    Position end() const { return std::max(m_anchor, m_cursor); }
    // The selected part [from, to) of text `text`, which is `length` long; none when none of it
    // is selected.
    std::optional<std::pair<qsizetype, qsizetype>> within(qint64 text, qsizetype length) const;

    void select(Position anchor, Position cursor);
    void selectAll();
    void clear();
    QString selectedText() const;
    void copy() const;

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectWord(Position at);
    void showMenu(QPoint globalPosition);

    QWidget *m_mouseWidget;
    QWidget *m_keyWidget;
    Owner m_owner;
    Position m_anchor;
    Position m_cursor;
    bool m_dragging = false;
};
