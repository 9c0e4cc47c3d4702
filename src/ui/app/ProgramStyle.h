#pragma once

#include <QProxyStyle>

// The desktop's style, with the menu bar's and tool bars' overflow button drawn here. The stock
// one is a PNG file that Qt reads by sniffing its content, which opens every image-format plugin
// (and libjpeg) while the first window is being built; every other icon of the program is read
// with its format named.
class ProgramStyle : public QProxyStyle {
public:
    // Wraps a new copy of the style the application would use (the desktop's, or the one chosen
    // with -style or QT_STYLE_OVERRIDE).
    ProgramStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
