#include "SheetDialog.h"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

SheetDialog::SheetDialog(QWidget *content, QWidget *parent)
    : QDialog(parent)
    , m_content(content) {
    setWindowTitle(QStringLiteral("Corvane CRM"));
    setWindowModality(Qt::WindowModal);
    // A sheet has no status line: no size grip along its bottom edge.
    setSizeGripEnabled(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) {
        content->setParent(this);
        layout->addWidget(content);
        if (content->metaObject()->indexOfSignal("closeRequested()") >= 0)
            connect(content, SIGNAL(closeRequested()), this, SLOT(reject()));
    }
}

bool SheetDialog::event(QEvent *event) {
    const bool handled = QDialog::event(event);
    // Posted whenever a size the content asks for changed, after the layout took it in. Before
    // the first show the window takes its size from its content anyway.
    if ((event->type() == QEvent::LayoutRequest && isVisible()) || event->type() == QEvent::Show)
        fitHeight();
    return handled;
}

void SheetDialog::fitHeight() {
    QLayout *frame = layout();
    frame->activate();
    const int width = std::max(this->width(), frame->totalMinimumSize().width());
    const int needed = frame->hasHeightForWidth() ? frame->totalHeightForWidth(width)
                                                  : frame->totalSizeHint().height();
    const int height = std::max(needed, frame->totalMinimumSize().height());
    // Fixed to what it shows: a sheet is not resized by hand, and a window manager then draws
    // no resize handle along its bottom edge.
    if (size() != QSize(width, height) || minimumSize() != maximumSize())
        setFixedSize(width, height);
}
