#include "ProgramStyle.h"

#include "ui/widgets/Accent.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QWidget>

namespace {

// Two chevrons pointing where the hidden items are: right (or left in a right-to-left layout)
// for a horizontal bar, down for a vertical one. Drawn only when the button is drawn, which is
// seldom: it shows only when a bar is too narrow for its items.
class ChevronsEngine : public QIconEngine {
public:
    ChevronsEngine(bool vertical, bool rightToLeft, const QColor &colour)
        : m_vertical(vertical)
        , m_rightToLeft(rightToLeft)
        , m_colour(colour) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override {
        const qreal size = qMin(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(
            QPen(m_colour, qMax(1.0, size / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->translate(QRectF(rect).center());
        if (m_vertical)
            painter->rotate(90);
        else if (m_rightToLeft)
            painter->rotate(180);
        const qreal arm = size * 0.22;
        for (const qreal tip : {-size * 0.02, size * 0.28}) {
            QPainterPath chevron;
            chevron.moveTo(tip - arm, -arm);
            chevron.lineTo(tip, 0);
            chevron.lineTo(tip - arm, arm);
            painter->drawPath(chevron);
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, pixmap.rect(), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new ChevronsEngine(*this); }

private:
    bool m_vertical;
    bool m_rightToLeft;
    QColor m_colour;
};

// `from` moved towards `to` by `share` (0 to 1).
QColor mixed(const QColor &from, const QColor &to, float share) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                            from.greenF() + (to.greenF() - from.greenF()) * share,
                            from.blueF() + (to.blueF() - from.blueF()) * share);
}

} // namespace

ProgramStyle::ProgramStyle()
    : QProxyStyle(QApplication::style()->name()) {}

void ProgramStyle::polish(QPalette &palette) {
    QProxyStyle::polish(palette);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::PlaceholderText, secondaryText(palette, group));
        palette.setColor(group, QPalette::Highlight, readableHighlight(palette, group));
    }
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledButtonText(palette));
}

QColor ProgramStyle::disabledButtonText(const QPalette &palette) {
    // Above 3:1, so that the anti-aliased edges of small glyphs still read.
    const double wanted = 3.4;
    const QColor dim = palette.color(QPalette::Disabled, QPalette::ButtonText);
    const QColor text = palette.color(QPalette::Active, QPalette::ButtonText);
    // A disabled button stands on an enabled window or page as often as on a disabled one.
    QList<QColor> backgrounds;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled})
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            backgrounds << palette.color(group, role);
    const auto reads = [&](const QColor &colour) {
        for (const QColor &background : backgrounds)
            if (Accent::contrast(colour, background) < wanted)
                return false;
        return true;
    };
    // In steps fine enough to be invisible; the enabled text itself at most.
    for (int step = 0; step <= 100; ++step) {
        const QColor candidate = mixed(dim, text, step / 100.0f);
        if (reads(candidate))
            return candidate;
    }
    return text;
}

QColor ProgramStyle::readableHighlight(const QPalette &palette, QPalette::ColorGroup group) {
    QColor highlight = palette.color(group, QPalette::Highlight);
    const QColor text = palette.color(group, QPalette::HighlightedText);
    const bool lightText = text.lightnessF() > highlight.lightnessF();
    for (int step = 0; step < 40 && Accent::contrast(highlight, text) < 4.8; ++step)
        highlight = lightText ? highlight.darker(106) : highlight.lighter(106);
    return highlight;
}

QColor ProgramStyle::secondaryText(const QPalette &palette, QPalette::ColorGroup group) {
    // Above 4.5:1, so that the anti-aliased edges of small glyphs still read.
    const double wanted = 5.0;
    const QColor text = palette.color(group, QPalette::Text);
    const QList<QColor> backgrounds{
        palette.color(group, QPalette::Window), palette.color(group, QPalette::Base),
        palette.color(group, QPalette::AlternateBase), palette.color(group, QPalette::Button)};
    float red = 0, green = 0, blue = 0;
    for (const QColor &background : backgrounds) {
        red += background.redF() / backgrounds.size();
        green += background.greenF() / backgrounds.size();
        blue += background.blueF() / backgrounds.size();
    }
    const auto mix = [&](float share) {
        return mixed(text, QColor::fromRgbF(red, green, blue), share);
    };
    const auto reads = [&](const QColor &colour) {
        for (const QColor &background : backgrounds)
            if (Accent::contrast(colour, background) < wanted)
                return false;
        return true;
    };
    // Half way at most, as the styles' own colour; in steps fine enough to be invisible.
    QColor best = text;
    for (int step = 1; step <= 50; ++step) {
        const QColor candidate = mix(step / 100.0f);
        if (!reads(candidate))
            break;
        best = candidate;
    }
    return best;
}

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
    return QIcon(new ChevronsEngine(icon == SP_ToolBarVerticalExtensionButton, rightToLeft,
                                    palette.color(QPalette::Active, QPalette::ButtonText)));
}
