#pragma once

#include "analysis/ReportMarkdownText.h"

#include <QTextEdit>

// Draws one block's styled text: selectable, wrapped, as tall as its text and no taller. Links
// keep their look but a click opens nothing; a copy carries plain text only, never markup.
class ReportMarkdownTextView : public QTextEdit {
    Q_OBJECT

public:
    // `heading`: the text is a heading (of the report or of a table's column), also for
    // assistive tools.
    ReportMarkdownTextView(const ReportMarkdownText &text, const QFont &font, qreal lineSpacing,
                           bool heading, QWidget *parent = nullptr);

    // Keeps the view exactly `width` wide; its height follows the wrapped text.
    void setFixedTextWidth(int width);
    bool isHeading() const { return m_heading; }

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void fitHeight();

    bool m_heading = false;
};
