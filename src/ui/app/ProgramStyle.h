#pragma once

#include <QProxyStyle>

// The desktop's style, with the menu bar's and tool bars' overflow button drawn here. The stock
// one is a PNG file that Qt reads by sniffing its content, which opens every image-format plugin
// (and libjpeg) while the first window is being built; every other icon of the program is read
// with its format named.
//
// Its palette gives secondary texts (dates, hints, notes: the placeholder role) a colour that
// reads at 4.5:1 or better on the window, the lists and the buttons (styles draw that role as
// the text colour at half opacity, which reads at under 4:1), selected rows a highlight under
// which their text reads as well, and disabled buttons a text that still reads at 3:1.
class ProgramStyle : public QProxyStyle {
public:
    // Wraps a new copy of the style the application would use (the desktop's, or the one chosen
    // with -style or QT_STYLE_OVERRIDE).
    ProgramStyle();

    using QProxyStyle::polish;
    void polish(QPalette &palette) override;

    // The colour of secondary text in `group` of `palette`: the text colour moved towards the
    // backgrounds as far as it still reads at 4.5:1, with a margin, on each of them. Disabled
    // texts keep the dimmer colour that tells them apart.
    static QColor secondaryText(const QPalette &palette, QPalette::ColorGroup group);

    // The text of disabled buttons: the desktop's dim grey (#BEBEBE on #EFEFEF, 1.6:1) moved
    // towards the enabled text as far as it reads at 3:1, with a margin, on each background a
    // button stands on, so that it shows what is there and stays as dim as that allows.
    static QColor disabledButtonText(const QPalette &palette);

    // The background of selected rows in `group`: the desktop's highlight, darkened (or, under
    // dark text, lightened) as far as its text needs to read at 4.5:1 with a margin.
    static QColor readableHighlight(const QPalette &palette, QPalette::ColorGroup group);

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
