#pragma once

#include <QScrollArea>

class QLabel;

// A plain-text message that wraps within its width and, past `maximumLines` lines, scrolls
// instead of growing: a long message (a tool's output) is shown whole without raising the
// window's minimum height. The text stays selectable.
class BoundedMessage : public QScrollArea {
    Q_OBJECT

public:
    explicit BoundedMessage(int maximumLines, QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }
    void setText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The height the whole text takes at the view's present width.
    int textHeight() const;
    int lineHeight() const;

    QLabel *m_label;
    int m_maximumLines;
    int m_laidOutWidth = -1;
};
