#include "ProgramStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QWidget>

namespace {

// Two chevrons pointing where the hidden items are: right (or left in a right-to-left layout)
// for a horizontal bar, down for a vertical one.
QPixmap chevrons(int size, qreal ratio, bool vertical, bool rightToLeft, const QColor &colour) {
    QPixmap pixmap(qRound(size * ratio), qRound(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(
        QPen(colour, qMax(1.0, size / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.translate(size / 2.0, size / 2.0);
    if (vertical)
        painter.rotate(90);
    else if (rightToLeft)
        painter.rotate(180);
    const qreal arm = size * 0.22;
    for (const qreal tip : {-size * 0.02, size * 0.28}) {
        QPainterPath chevron;
        chevron.moveTo(tip - arm, -arm);
        chevron.lineTo(tip, 0);
        chevron.lineTo(tip - arm, arm);
        painter.drawPath(chevron);
    }
    return pixmap;
}

} // namespace

ProgramStyle::ProgramStyle()
    : QProxyStyle(QApplication::style()->name()) {}

QIcon ProgramStyle::standardIcon(StandardPixmap icon, const QStyleOption *option,
                                 const QWidget *widget) const {
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    const QPalette palette = option   ? option->palette
                             : widget ? widget->palette()
                                      : QApplication::palette();
    const bool rightToLeft = option   ? option->direction == Qt::RightToLeft
                             : widget ? widget->layoutDirection() == Qt::RightToLeft
                                      : QApplication::isRightToLeft();
    const bool vertical = icon == SP_ToolBarVerticalExtensionButton;
    const qreal ratio = widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
    QIcon made;
    for (const int size : {8, 16, 24})
        made.addPixmap(chevrons(size, ratio, vertical, rightToLeft,
                                palette.color(QPalette::Active, QPalette::ButtonText)));
    return made;
}
