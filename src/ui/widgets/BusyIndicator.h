#pragma once

#include <QProgressBar>
#include <QTimer>

class QPainter;

// The small spinner of work under way whose end is not known. It reads as a busy progress bar
// to assistive tools, and turns only while it is shown.
class BusyIndicator : public QProgressBar {
    Q_OBJECT

public:
    explicit BusyIndicator(int size, QWidget *parent = nullptr);

    bool isAnimating() const { return m_timer.isActive(); }

    // One frame of the spinner in `rect`, at the program's common phase, so that every spinner
    // on screen turns alike. For views that paint their rows themselves.
    static void paint(QPainter *painter, const QRectF &rect, const QColor &color);
    // How often a spinner is drawn anew.
    static constexpr int frameInterval = 80;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
};
