#pragma once

#include <QLabel>

// A plain-text title that wraps between words within its width, on at most `maximumLines`
// lines (0: as many as it needs). What does not fit ends in "…": the last line after its last
// whole word, a word longer than a line on a line of its own; then the whole title is the
// tooltip. Its height follows its width, so a layout gives it the
// lines it needs; given less, it shows the whole lines that fit rather than one cut in half.
class TitleLabel : public QLabel {
    Q_OBJECT

public:
    explicit TitleLabel(int maximumLines = 0, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_text; }
    // Whether the shown text lacks some of the title.
    bool isElided() const { return m_elided; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The lines shown at `width`, at most `maximumLines` (0: any number); `elided` tells
    // whether some of the title was left out.
    QStringList lines(int width, int maximumLines, bool *elided) const;
    void relayout();

    QString m_text;
    int m_maximumLines;
    bool m_elided = false;
};
