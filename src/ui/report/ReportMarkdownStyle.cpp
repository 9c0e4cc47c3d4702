/*
 * Derives the report's fonts from the application font and its colours from the given widget's
 * palette. Nothing is stored, so each call reflects the font and palette of that moment.
 */
#include "ReportMarkdownStyle.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace {

QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    // A pixel size replaces the point size that the application font may carry, so the screen's
    // DPI does not alter it.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

namespace ReportMarkdownStyle {

QFont bodyFont() {
    return systemFont(15);
}
QFont titleFont() {
    return systemFont(29, QFont::DemiBold);
}
QFont title2Font() {
    return systemFont(17, QFont::DemiBold);
}
QFont headlineFont() {
    return systemFont(13, QFont::DemiBold);
}
QFont calloutFont() {
    return systemFont(12);
}

QColor secondaryColor(const QWidget *widget) {
    return widget->palette().color(QPalette::PlaceholderText);
}

QColor controlBackgroundColor(const QWidget *widget) {
    return widget->palette().color(QPalette::AlternateBase);
}

QColor separatorColor(const QWidget *widget) {
    return widget->palette().color(QPalette::Mid);
}

} // namespace ReportMarkdownStyle
