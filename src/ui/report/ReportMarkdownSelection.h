#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <compare>
#include <functional>
#include <optional>
#include <utility>

class QKeyEvent;
class QWidget;

// Text selection with a caret over a widget that draws its texts itself, as a read-only text view
// gives it: a press places the caret, dragging (or a press with Shift) extends the selection, a
// double click takes a word; the arrows, Home/End and Page Up/Down move the caret (by words with
// Ctrl, to either end with Ctrl+Home/End) and extend the selection with Shift; the keyboard's copy
// and select-all keys and a context menu work on it. A copy carries plain text only.
class ReportMarkdownSelection : public QObject {
    Q_OBJECT

public:
    // A place between two characters: text number `text` (in reading order), `offset` in it.
    struct Position {
        qint64 text = 0;
        qsizetype offset = 0;

        auto operator<=>(const Position &other) const = default;
    };

    struct Owner {
        // The characters between two places, texts joined as they read.
        std::function<QString(Position, Position)> textBetween;
        // How long text `text` is.
        std::function<qsizetype(qint64)> length;
        // The place after the last character.
        std::function<Position()> end;
        // The place nearest to a point of the key widget; none when there is no text.
        std::function<std::optional<Position>(QPoint)> positionAt;
        // Where the caret stands at a place, in the key widget; empty while not laid out.
        std::function<QRect(Position)> caretRect;
        // How far Page Up and Page Down go.
        std::function<int()> pageHeight;
        // Brings a rectangle of the key widget into view.
        std::function<void(QRect)> ensureVisible;
    };

    // Works on the keys of `keyWidget`, and on its mouse events.
    ReportMarkdownSelection(QWidget *keyWidget, Owner owner);

    // Also selects with the mouse on `widget`, whose points `positionAt` maps to places.
    void addMouseWidget(QWidget *widget, std::function<std::optional<Position>(QPoint)> positionAt);

    bool isEmpty() const { return m_anchor == m_cursor; }
    Position anchor() const { return m_anchor; }
    // Where the caret stands: the moving end of the selection.
    Position cursor() const { return m_cursor; }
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

    // Moves the caret as a key would; true when the key is one that moves it.
    bool moveByKey(const QKeyEvent *key);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Step {
        left,
        right,
        wordLeft,
        wordRight,
        up,
        down,
        lineStart,
        lineEnd,
        pageUp,
        pageDown,
        start,
        end
    };

    bool handleMouse(QWidget *widget, QEvent *event);
    std::optional<Position> mousePosition(QWidget *widget, QPoint point) const;
    Position moved(Position from, Step step);
    Position movedAcross(Position from, bool forward, bool byWord) const;
    Position movedVertically(Position from, int distance);
    void selectWord(Position at);
    void showMenu(QPoint globalPosition);

    QWidget *m_keyWidget;
    Owner m_owner;
    QHash<QWidget *, std::function<std::optional<Position>(QPoint)>> m_mouseWidgets;
    Position m_anchor;
    Position m_cursor;
    std::optional<int> m_goalX; // kept while the caret goes up and down
    bool m_dragging = false;
};
