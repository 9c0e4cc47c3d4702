#pragma once

#include "audio/LinkedText.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextLayout;

// The meeting page's transcript as read-only, selectable text with two kinds of links: a time
// stamp that plays its line ("tessaly-play://utterance/N") and a speaker label that opens the
// correction of its line ("tessaly-speaker://utterance/N"). A click hands N to the page.
//
// Built for transcripts of any length: a long text is prepared off the main thread, and only
// the lines in view are laid out; the others have an estimated height until they come into
// view, so neither a new text nor a new width costs more than a screenful of layout. Copying
// puts the selected characters on the clipboard as plain text, nothing else.
class SpeakerTextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    using LineHandler = std::function<void(qint64 line)>;

    // Texts up to this many characters are put in at once; longer ones are prepared in the
    // background.
    static constexpr qsizetype immediateLength = 20000;
    // The widest the text runs, its insets of 24 pixels included: a comfortable measure.
    static constexpr int readingMeasure = 768;

    explicit SpeakerTextView(QWidget *parent = nullptr);
    ~SpeakerTextView() override;

    // Called at every redraw of the page: the handlers are always replaced, the text only when
    // `content` differs from the last one given, so scroll position and selection survive
    // redraws that change nothing. A new text keeps the reader's place (the line at the top);
    // the selection goes.
    void setContent(const LinkedText &content, LineHandler editSpeaker, LineHandler playUtterance);

    // A click on a link whose value is `link`: true when it was one of the two kinds above
    // (handled even when the page gave no handler), false to leave it to default handling.
    bool handleLink(const QVariant &link) const;

    // The content last given, none before the first setContent().
    const std::optional<LinkedText> &content() const { return m_content; }
    // Whether the view shows the content last given (not while a long one is prepared).
    bool isShowingContent() const { return m_content && m_shown == m_requested; }
    // Whether the view has shown any content yet.
    bool hasShownContent() const { return m_shown != 0; }

    // The text shown: its characters ("\n" between lines), its lines and its links in order.
    QString text() const;
    int lineCount() const;
    QStringList links() const;
    // The link drawn over the character at `position`; empty where there is none.
    QString linkAt(qsizetype position) const;

    // The selection, as positions in text().
    qsizetype selectionStart() const { return std::min(m_anchor, m_cursor); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_cursor); }
    void select(qsizetype from, qsizetype to);
    QString selectedText() const;
    // Puts the selected characters on the clipboard as plain text; nothing without a selection.
    void copy() const;

    // The line at the top of the view, and scrolling a line there.
    int firstVisibleLine() const;
    void scrollToLine(int line);
    // Where the character at `position` is drawn, in the viewport's coordinates (after
    // bringing its line into view); empty for a position outside the text.
    QRect characterRect(qsizetype position);
    // Where the lines run, in this widget's coordinates.
    QRect textColumn() const;

signals:
    // The view now shows the content last given.
    void contentShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Lines;
    // The reader's place: the line at the top and how far it is scrolled past.
    struct Place {
        int line = 0;
        int offset = 0;
    };

    void install(std::shared_ptr<const Lines> lines, quint64 request);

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

    // The laid-out line, from the cache or laid out now (which settles its height).
    QTextLayout *layout(int line);
    // Lays out the lines in view and fits the scroll bar to the heights.
    void layoutVisible();
    void updateScrollBar();
    Place place() const;
    void restore(const Place &place);

    qsizetype positionAt(const QPoint &point, bool onCharacter = false);
    QString linkUnder(const QPoint &point);
    void setSelection(qsizetype anchor, qsizetype cursor);
    void ensureVisible(qsizetype position);
    void activate(const QString &link);

    std::shared_ptr<const Lines> m_lines;
    std::optional<LinkedText> m_content;
    quint64 m_requested = 0; // the content last given
    quint64 m_shown = 0;     // the content on show
    LineHandler m_editSpeaker;
    LineHandler m_playUtterance;

    std::vector<int> m_heights;
    std::vector<int> m_sums;      // Fenwick tree over m_heights
    std::vector<bool> m_measured; // heights laid out at the current width
    QHash<int, std::shared_ptr<QTextLayout>> m_layouts;
    int m_layoutWidth = -1; // of the laid-out lines
    int m_top = 0;          // scrolled pixels
    bool m_adjusting = false;

    qsizetype m_anchor = 0;
    qsizetype m_cursor = 0;
    bool m_selecting = false;
    QString m_pressedLink;
    QPoint m_pressedAt;
};
