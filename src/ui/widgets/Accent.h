#pragma once

#include <QColor>

class QPushButton;
class QWidget;

// The program's accent colour, teal, dark enough that white text on it and it as text on the
// window both read at a contrast of at least 4.5:1.
class Accent {
public:
    static QColor teal();
    // Errors and stopping a recording: a red that reads at 4.5:1 as text on the window and under
    // white text.
    static QColor red();
    // Shows the widget's text in red(): an error, or a recording under way.
    static void showTextInRed(QWidget *widget);

    // The primary action of a sheet or a page: white on `fill` while it can be used; disabled it
    // greys like any other button, its text still readable. `fill` is teal(), or red() for
    // stopping a recording.
    static void makeProminent(QPushButton *button, const QColor &fill = teal());

    // The contrast ratio of two colours as WCAG defines it, from 1 to 21.
    static double contrast(const QColor &first, const QColor &second);
};
