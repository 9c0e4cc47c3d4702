#pragma once

#include "audio/TranscriptDocument.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QHash>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTextLayout;
struct CaretMove;

// The meeting page's transcript as read-only, selectable text with two kinds of links: a time
// stamp that plays its line ("tessaly-play://utterance/N") and a speaker label that opens the
// correction of its line ("tessaly-speaker://utterance/N"). A click hands N to the page.
//
// Built for transcripts of any length: the page hands it a document made off the main thread,
// and only the lines in view are laid out; the others have an estimated height until they come
// into view, so neither a new text nor a new width costs more than a screenful of layout. The
// keyboard moves a caret with the desktop's standard keys (with Shift they select), Tab and
// Shift+Tab go from link to link and Enter follows the chosen one; Ctrl+A selects all and
// copying puts the selected characters on the clipboard as plain text, nothing else. Assistive
// tools read its text, caret, selection and links (SpeakerTextAccessible).
class SpeakerTextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    using LineHandler = std::function<void(qint64 line)>;

    // The widest the text runs, its insets of 24 pixels included: a comfortable measure.
    static constexpr int readingMeasure = 768;

    explicit SpeakerTextView(QWidget *parent = nullptr);
    ~SpeakerTextView() override;

    // The page's reactions to the two kinds of links, replaced at every redraw of the page so
    // that a click always reaches its current state.
    void setHandlers(LineHandler editSpeaker, LineHandler playUtterance);
    // Shows `document` in place of the text shown; `change` says where the two differ. The
    // reader's place is kept (the line at the top stays); the selection goes and the caret goes
    // to the start of its line.
    void setDocument(std::shared_ptr<const TranscriptDocument> document,
                     const TranscriptDocument::Change &change);
    // As above, all of the text changed.
    void setDocument(std::shared_ptr<const TranscriptDocument> document);
    const std::shared_ptr<const TranscriptDocument> &document() const { return m_document; }
    // Whether the view shows a text yet.
    bool isShowingContent() const { return m_document != nullptr; }

    // A click on a link whose value is `link`: true when it was one of the two kinds above
    // (handled even when the page gave no handler), false to leave it to default handling.
    bool handleLink(const QVariant &link) const;
    // Follows link number `index` of the document, as a click on it does.
    void activateLink(qsizetype index);

    // The text shown: its characters ("\n" between lines), its lines and its links in order.
    QString text() const;
    int lineCount() const;
    QStringList links() const;
    // The link drawn over the character at `position`; empty where there is none.
    QString linkAt(qsizetype position) const;

    // The caret, the selection's other end, and the selection as positions in text().
    qsizetype cursorPosition() const { return m_cursor; }
    qsizetype anchorPosition() const { return m_anchor; }
    qsizetype selectionStart() const { return std::min(m_anchor, m_cursor); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_cursor); }
    // Selects from `anchor` to `cursor`, where the caret goes.
    void select(qsizetype anchor, qsizetype cursor);
    QString selectedText() const;
    // Puts the selected characters on the clipboard as plain text; nothing without a selection.
    void copy() const;
    // The link that the selection covers exactly (the one Tab chose); -1 when none.
    qsizetype chosenLink() const;

    // The line at the top of the view, and scrolling a line there.
    int firstVisibleLine() const;
    void scrollToLine(int line);
    // Scrolls the text `pixels` from its top, past its end when need be: room below the text is
    // added as far as that takes, and goes again as the reader scrolls back. So what comes
    // above the view never has to move the text on screen, however short it is.
    void scrollTo(int pixels);
    // Scrolls as little as needed to show the character at `position`.
    void ensureVisible(qsizetype position);
    // Where the character at `position` is drawn, in the viewport's coordinates (after
    // bringing its line into view); empty for a position outside the text.
    QRect characterRect(qsizetype position);
    // The same without scrolling: empty unless the character's line is laid out (the lines in
    // view and near them are).
    QRect drawnCharacterRect(qsizetype position) const;
    // The position nearest to `point` of the viewport; with `onCharacter`, the character under
    // it, -1 where there is none.
    qsizetype positionAt(const QPoint &point, bool onCharacter = false);
    // The row as drawn (a wrapped line has several) that holds `position`: [first, second).
    std::pair<qsizetype, qsizetype> rowAt(qsizetype position) const;
    // Where the lines run, in this widget's coordinates.
    QRect textColumn() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The reader's place: the line at the top and how far it is scrolled past.
    struct Place {
        int line = 0;
        int offset = 0;
    };

    // Geometry of the text column in viewport coordinates.
    int columnLeft() const;
    int columnWidth() const;
    int lineStep() const;
    // Pixel heights per line and their running sums (a Fenwick tree), so that the line at a
    // height and the height of a line are found without walking the text.
    void resetHeights();
    int heightOf(int line) const { return m_heights[size_t(line)]; }
    void setHeight(int line, int height);
    int top(int line) const; // of the line, from the first line's top
    int lineAtHeight(int y) const;
    int totalHeight() const;

    // Line `line` laid out at the column's width, not kept.
    std::unique_ptr<QTextLayout> makeLayout(int line) const;
    // The laid-out line, from the cache or laid out now (which settles its height).
    QTextLayout *layout(int line);
    // Lays out the lines in view and fits the scroll bar to the heights.
    void layoutVisible();
    void updateScrollBar();
    // The farthest the text itself scrolls, without room added below it.
    int textScrollEnd() const;
    Place place() const;
    void restore(const Place &place);

    QString linkUnder(const QPoint &point);
    void setSelection(qsizetype anchor, qsizetype cursor);
    // Offers a selection that the user made, by the mouse or the keys, as the X primary
    // selection (where the platform has one); a link that Tab chose is not offered.
    void publishSelection() const;
    void activate(const QString &link);

    // The caret: where a move takes it, its row's top in the text's own coordinates, and its
    // blinking.
    void moveCaret(const CaretMove &move);
    qsizetype characterStep(qsizetype from, bool forward) const;
    qsizetype wordStep(qsizetype from, bool forward) const;
    qsizetype rowStep(qsizetype from, bool forward);
    qsizetype pageStep(qsizetype from, bool forward);
    qsizetype rowEdge(qsizetype from, bool forward);
    qsizetype positionAtHeight(int y, qreal x);
    qreal caretX();
    void restartBlinking();
    QRect caretRect() const;

    std::shared_ptr<const TranscriptDocument> m_document;
    LineHandler m_editSpeaker;
    LineHandler m_playUtterance;

    std::vector<int> m_heights;
    std::vector<int> m_sums;      // Fenwick tree over m_heights
    std::vector<bool> m_measured; // heights laid out at the current width
    QHash<int, std::shared_ptr<QTextLayout>> m_layouts;
    int m_layoutWidth = -1; // of the laid-out lines
    int m_top = 0;          // scrolled pixels
    int m_overscroll = 0;   // room scrolled into below the text's end
    bool m_adjusting = false;

    qsizetype m_anchor = 0;
    qsizetype m_cursor = 0;
    qreal m_caretX = -1; // the column kept by moves up and down; -1: the caret's own
    QBasicTimer m_blink;
    bool m_caretOn = false;
    bool m_selecting = false;
    QString m_pressedLink;
    QPoint m_pressedAt;
};
