/*
 * Keeps the full text in m_text and gives QLabel a copy shortened to the present width, made anew
 * from the full text at each resize.
 */
#include "ElidedLabel.h"

#include <QFontMetrics>

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
    , m_text(text) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setToolTip(text);
    setAccessibleName(text);
    // The width hint follows the shortened text, so layouts must ignore it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    const int width = contentsRect().width();
    setText(width > 0 ? fontMetrics().elidedText(m_text, Qt::ElideMiddle, width) : m_text);
}
