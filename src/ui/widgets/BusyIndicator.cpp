/*
 * Draws a faint ring with a brighter quarter arc, its angle read from one clock that all callers
 * of paint() share. The timer only asks for repaints and counts nothing, so a late or missed frame
 * makes the arc jump ahead but never slows its turning. Showing the widget starts the timer and
 * hiding it stops it.
 */
#include "BusyIndicator.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {

// Turns per second.
constexpr qreal speed = 1.0;

// The clock starts at the first call; 1250 ms later the phase is 0.25, a quarter turn.
qreal phase() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return std::fmod(clock.elapsed() * speed / 1000.0, 1.0);
}

} // namespace

BusyIndicator::BusyIndicator(int size, QWidget *parent)
    : QProgressBar(parent) {
    // An empty range is how a progress bar says "busy", to assistive tools too.
    setRange(0, 0);
    setTextVisible(false);
    setFixedSize(size, size);
    m_timer.setInterval(frameInterval);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void BusyIndicator::paint(QPainter *painter, const QRectF &rect, const QColor &color) {
    const qreal side = std::min(rect.width(), rect.height());
    const qreal width = std::max(1.5, side / 7.0);
    // The pen straddles the outline, so the ring is smaller by one pen width: a side of 14 gives a
    // pen of 2 and a ring of 12, which fills the 14 exactly.
    const QRectF ring(rect.center().x() - (side - width) / 2,
                      rect.center().y() - (side - width) / 2, side - width, side - width);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor track = color;
    track.setAlphaF(track.alphaF() * 0.25);
    painter->setPen(QPen(track, width));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(ring);
    QPen arc(color, width);
    arc.setCapStyle(Qt::RoundCap);
    painter->setPen(arc);
    // A quarter of the ring, turning clockwise (angles count counter-clockwise in 1/16 degree).
    const int start = int(-phase() * 360 * 16) + 90 * 16;
    // At phase 0 the arc starts at the top, at 0.25 on the right; the negative span runs clockwise
    // from there.
    painter->drawArc(ring, start, -90 * 16);
    painter->restore();
}

void BusyIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QColor color = palette().color(QPalette::WindowText);
    if (!isEnabled())
        color = palette().color(QPalette::Disabled, QPalette::WindowText);
    paint(&painter, QRectF(rect()), color);
}

void BusyIndicator::showEvent(QShowEvent *event) {
    QProgressBar::showEvent(event);
    m_timer.start();
}

void BusyIndicator::hideEvent(QHideEvent *event) {
    QProgressBar::hideEvent(event);
    m_timer.stop();
}
