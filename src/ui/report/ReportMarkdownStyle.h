#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The fonts and colours of a drawn report. Sizes are in the same logical pixels as the layout's
// spacings, so text keeps its proportion to the fixed column widths on any screen.
namespace ReportMarkdownStyle {

QFont bodyFont();     // the system font at 15
QFont titleFont();    // level-1 heading: 29, semibold
QFont title2Font();   // level-2 heading: semibold
QFont headlineFont(); // levels 3 to 6
QFont calloutFont();  // table cells
QColor secondaryColor(const QWidget *widget);
QColor controlBackgroundColor(const QWidget *widget);
QColor separatorColor(const QWidget *widget);

} // namespace ReportMarkdownStyle
