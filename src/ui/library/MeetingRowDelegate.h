#pragma once

#include "platform/StoppableTasks.h"

#include <QFont>
#include <QHash>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUuid>

#include <deque>
#include <utility>

class QAbstractItemView;

// Paints one row of the meeting list (MeetingListModel): the title on up to two lines, the
// second one elided when the title needs more (the whole title is then the row's tooltip), the
// date and the status, with a spinner while the job has no percentage to show; the spinner
// turns only while its row is in view. Each title is measured once per font, whatever the width:
// the narrowest width that holds it on one line, so a row at any width knows its lines with one
// comparison. Titles met in bulk, as when a library opens, are measured in the background, and
// their rows take an estimated height until the figures arrive; that measuring ends with the
// delegate, since text layout must not outlive the application object. The figures are kept by
// entry in a table made large enough for the whole library before the rows are measured: a
// table that grows moves everything it holds at once, which at a million rows would hold the
// window for a noticeable moment.
class MeetingRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int maximumTitleLines = 2;

    // The title as a row shows it: its lines, the last one elided when the title needs more
    // than `maximumLines`.
    struct Title {
        QStringList lines;
        bool elided = false;
    };

    explicit MeetingRowDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The row's height. `measureNow`: a title not measured yet may be measured on the spot, as
    // for a row in view; otherwise it is left to the background and its height estimated.
    int rowHeight(const QModelIndex &index, bool measureNow) const;
    // The height of a row with a one-line title and no status line, the most common one.
    int plainRowHeight() const;
    // Makes room for the figures of every entry that `rows` may show, before they are measured.
    void reserveRows(const QAbstractItemModel *rows);
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    QFont titleFont() const;
    // The width titles wrap at in the view's rows.
    int titleWidth() const;

    // `title` laid out in `font` at `width`, on at most `maximumLines` lines.
    static Title layoutTitle(const QString &title, const QFont &font, int width,
                             int maximumLines = maximumTitleLines);
    // The narrowest width at which layoutTitle() puts `title` on one line.
    static int oneLineWidth(const QString &title, const QFont &font);
    // The title as the row of `index` shows it now.
    Title shownTitle(const QModelIndex &index) const;
    // The whole title while its row shows it elided; empty otherwise.
    QString toolTip(const QModelIndex &index) const;
    // Whether a spinner in view is being turned.
    bool isAnimating() const { return m_spinnerTimer.isActive(); }

private:
    // What is known of one entry's row, kept by the entry's id.
    struct Row {
        QString title;
        int oneLine = -1;     // oneLineWidth() of the title; -1 until measured
        int height = -1;      // as last given to the view
        bool waiting = false; // queued for measuring in the background
    };

    // Fonts and line heights follow the view's font.
    void updateFonts() const;
    Row &row(const QModelIndex &index) const;
    int rowHeight(const QModelIndex &index, Row &known, bool measureNow) const;
    // Lines the row's title takes at the current width: measured, or estimated until it is.
    int titleLines(Row &row, const QUuid &id, bool measureNow = true) const;
    void measureInBackground() const;
    // Draws the spinner rows in view anew; stops once none is in view.
    void turnSpinners();

    QAbstractItemView *m_view;
    mutable QFont m_viewFont;
    mutable QFont m_titleFont;
    mutable QFont m_captionFont;
    mutable int m_titleLine = 0;
    mutable int m_captionLine = 0;
    mutable qreal m_averageCharacter = 0;
    // Starts the figures afresh in a table with room for `room` entries; the old ones are let
    // go of in the background.
    void forgetRows(qsizetype room) const;

    mutable QHash<QUuid, Row> m_rows;
    mutable std::deque<QUuid> m_waiting; // to measure in the background, in the order met
    mutable bool m_measuring = false;
    mutable int m_measuredThisTurn = 0;
    mutable int m_fontGeneration = 0;                // counts the changes of the fonts
    mutable QList<QPersistentModelIndex> m_spinners; // painted since the last frame
    mutable QTimer m_spinnerTimer;
    // Last: its work is stopped and waited for before anything it reports to goes.
    mutable StoppableTasks m_measurer;
};
