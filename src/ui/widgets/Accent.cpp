#include "Accent.h"

#include <QPalette>
#include <QPushButton>

#include <algorithm>
#include <cmath>

QColor Accent::teal() {
    return QColor(0x0a, 0x74, 0x70);
}

QColor Accent::red() {
    return QColor(0xc0, 0x26, 0x1f);
}

void Accent::showTextInRed(QWidget *widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, red());
    widget->setPalette(palette);
}

void Accent::makeProminent(QPushButton *button, const QColor &fill) {
    // Painted here rather than by the desktop's style, which draws a button's colour as a
    // lighter gradient and would wash the white text out. Hovered and pressed it darkens, so
    // the text reads at least as well as on the fill. The focus ring is drawn in a light tint
    // inside the border, where it shows on the fill.
    const auto mixed = [&fill](double white) {
        return QColor::fromRgbF(fill.redF() + (1 - fill.redF()) * white,
                                fill.greenF() + (1 - fill.greenF()) * white,
                                fill.blueF() + (1 - fill.blueF()) * white)
            .name();
    };
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; border: 1px solid %2;"
                       " border-radius: 5px; padding: 4px 12px; }"
                       "QPushButton:hover { background-color: %3; }"
                       "QPushButton:pressed { background-color: %2; }"
                       "QPushButton:focus { border: 2px solid %4; padding: 3px 11px; }"
                       "QPushButton:disabled { background-color: #e4e4e4; color: #5c5c5c;"
                       " border: 1px solid #c8c8c8; padding: 4px 12px; }")
            .arg(fill.name(), fill.darker(125).name(), fill.darker(110).name(), mixed(0.5)));
}

double Accent::contrast(const QColor &first, const QColor &second) {
    const auto luminance = [](const QColor &color) {
        const auto channel = [](double value) {
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
               0.0722 * channel(color.blueF());
    };
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
