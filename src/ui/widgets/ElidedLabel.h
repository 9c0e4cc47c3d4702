#pragma once

#include <QLabel>

// A one-line plain-text label that shortens its text in the middle when it does not fit, so
// that the end of a file name (its extension) stays visible.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);

    QString fullText() const { return m_text; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_text;
};
