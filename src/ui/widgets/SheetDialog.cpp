#include "SheetDialog.h"

#include "ScreenRoom.h"
#include "SheetButtons.h"
#include "SheetEditor.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Scroll bars where the content does not fit, in either direction; none otherwise. Whether
// that changed anything.
bool showScrollBars(QScrollArea *scroll, bool vertically, bool horizontally) {
    const auto policy = [](bool shown) {
        return shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    };
    if (scroll->verticalScrollBarPolicy() == policy(vertically) &&
        scroll->horizontalScrollBarPolicy() == policy(horizontally))
        return false;
    scroll->setVerticalScrollBarPolicy(policy(vertically));
    scroll->setHorizontalScrollBarPolicy(policy(horizontally));
    // It asks for the room they take.
    scroll->updateGeometry();
    return true;
}

// Holds the content so that a screen too low for it scrolls it. It asks for the content's whole
// size, not the few lines a scroll area asks for by itself, and its least height is a few lines,
// so that the sheet takes its content's height wherever the screen has room for it. Its scroll
// bars show only once the sheet finds that its content does not fit: left to the scroll area,
// they would also show while the sheet is first laid out, before it has its size, and the size
// the sheet then takes would count them.
class ContentScroll : public QScrollArea {
public:
    explicit ContentScroll(QWidget *parent)
        : QScrollArea(parent) {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        // The sheet opens in its first field, not in the frame around the fields; a field that
        // Tab reaches is scrolled into view.
        setFocusPolicy(Qt::NoFocus);
        showScrollBars(this, false, false);
    }

    QSize sizeHint() const override {
        return widget() ? widget()->sizeHint() + scrollBars() : QScrollArea::sizeHint();
    }

    QSize minimumSizeHint() const override {
        if (!widget())
            return QScrollArea::minimumSizeHint();
        const QSize least = widget()->minimumSizeHint().expandedTo(widget()->minimumSize());
        return {least.width() + scrollBars().width(),
                std::min(least.height(), 5 * fontMetrics().height())};
    }

    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }

    int heightForWidth(int width) const override {
        return widget() ? widget()->heightForWidth(width - scrollBars().width()) : -1;
    }

protected:
    // The content's layout sits in the viewport, which has none: its new size is passed on to
    // the sheet, which then takes the height it needs.
    bool eventFilter(QObject *watched, QEvent *event) override {
        const bool handled = QScrollArea::eventFilter(watched, event);
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return handled;
    }

private:
    // Room for the scroll bars the sheet has turned on, so that they never cover the content;
    // known as soon as they are turned on, before they show.
    QSize scrollBars() const {
        return {verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                    ? verticalScrollBar()->sizeHint().width()
                    : 0,
                horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                    ? horizontalScrollBar()->sizeHint().height()
                    : 0};
    }
};

} // namespace

SheetDialog::SheetDialog(QWidget *content, QWidget *parent, QWidget *footer)
    : QDialog(parent)
    , m_content(content) {
    setWindowTitle(QStringLiteral("Corvane CRM"));
    setWindowModality(Qt::WindowModal);
    // A sheet has no status line: no size grip along its bottom edge.
    setSizeGripEnabled(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content) {
        auto *scroll = new ContentScroll(this);
        m_scroll = scroll;
        scroll->setWidget(content);
        layout->addWidget(scroll, 1);
        // The buttons (and the message of a failed save) stay below the scrolled content, in
        // view whatever the screen's height. Taken out of the content, they leave its layout.
        auto *editor = qobject_cast<SheetEditor *>(content);
        QWidget *buttons = footer;
        if (!buttons)
            buttons = editor ? editor->buttons() : content->findChild<SheetButtons *>();
        if (buttons) {
            const QMargins margins =
                content->layout() ? content->layout()->contentsMargins() : QMargins();
            auto *below = new QVBoxLayout;
            below->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
            below->setSpacing(content->layout() ? content->layout()->spacing() : 0);
            if (editor)
                below->addWidget(editor->errorLabel());
            below->addWidget(buttons);
            if (content->layout()) {
                QMargins inner = margins;
                inner.setBottom(below->spacing() > 0 ? below->spacing() : 0);
                content->layout()->setContentsMargins(inner);
            }
            layout->addLayout(below);
        }
        if (content->metaObject()->indexOfSignal("closeRequested()") >= 0)
            connect(content, SIGNAL(closeRequested()), this, SLOT(reject()));
    }
}

bool SheetDialog::event(QEvent *event) {
    // Sized, then placed over its window, as it is shown: placed at the size it keeps, not moved
    // or resized once the window manager has it.
    if (event->type() == QEvent::Show) {
        fitHeight();
        ScreenRoom::placeOver(this);
    }
    const bool handled = QDialog::event(event);
    // Posted whenever a size the content asks for changed, after the layout took it in; it stays
    // on the screen as it grows.
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        fitHeight();
        ScreenRoom::keepInside(this);
    }
    return handled;
}

void SheetDialog::fitHeight() {
    QLayout *frame = layout();
    // No larger than the screen (and the window it is shown on) holds: the content scrolls.
    const QSize room = ScreenRoom::of(this);
    int width = 0;
    int needed = 0;
    // Again once the content's scroll bars came or went, since they take room beside it.
    for (int pass = 0; pass < 2; ++pass) {
        frame->activate();
        width = std::min(std::max(this->width(), frame->totalMinimumSize().width()), room.width());
        needed = frame->hasHeightForWidth() ? frame->totalHeightForWidth(width)
                                            : frame->totalSizeHint().height();
        if (!m_scroll || !showScrollBars(m_scroll, needed > room.height(),
                                         frame->totalMinimumSize().width() > room.width()))
            break;
        frame->invalidate();
    }
    const int height =
        std::min(std::max(needed, frame->totalMinimumSize().height()), room.height());
    // Fixed to what it shows: a sheet is not resized by hand, and a window manager then draws
    // no resize handle along its bottom edge.
    if (size() != QSize(width, height) || minimumSize() != maximumSize())
        setFixedSize(width, height);
}
