#include "BoundedMessage.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

BoundedMessage::BoundedMessage(int maximumLines, QWidget *parent)
    : QScrollArea(parent)
    , m_label(new QLabel)
    , m_maximumLines(std::max(1, maximumLines)) {
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setWidget(m_label);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The label takes focus when its text is selectable; the frame around it is no stop of Tab.
    setFocusPolicy(Qt::NoFocus);
    // Drawn on whatever is behind it, like a label.
    setBackgroundRole(QPalette::NoRole);
    viewport()->setAutoFillBackground(false);
    m_label->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void BoundedMessage::setText(const QString &text) {
    m_label->setText(text);
    verticalScrollBar()->setValue(0);
    updateGeometry();
}

int BoundedMessage::lineHeight() const {
    return m_label->fontMetrics().lineSpacing();
}

int BoundedMessage::textHeight() const {
    const int width = viewport()->width();
    return width > 0 ? m_label->heightForWidth(width) : m_label->sizeHint().height();
}

QSize BoundedMessage::sizeHint() const {
    const int height = std::min(textHeight(), m_maximumLines * lineHeight());
    return {m_label->sizeHint().width(), height};
}

QSize BoundedMessage::minimumSizeHint() const {
    // Any width: the text wraps; two lines at least, or all of a shorter text.
    const int height = std::min(textHeight(), 2 * lineHeight());
    return {lineHeight() * 4, height};
}

void BoundedMessage::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    // The height the text wants follows the width: a new width asks the layout again.
    if (viewport()->width() != m_laidOutWidth) {
        m_laidOutWidth = viewport()->width();
        updateGeometry();
    }
}
