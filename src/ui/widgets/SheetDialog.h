#pragma once

#include <QDialog>

class QScrollArea;

// The window-modal frame of a sheet whose content is a plain widget. It takes the height its
// content needs at the frame's width whenever that changes, so that a message that appears
// (wrapped over several lines) or a list of results that fills is shown whole, never cut by
// the height the sheet opened with. Its size is fixed to its content's. A content with a
// `closeRequested()` signal closes it. On a screen too low for it the content scrolls, while its
// buttons stay in view below it: the content's `SheetButtons` (with a `SheetEditor`'s message
// line), or the `footer` given.
class SheetDialog : public QDialog {
    Q_OBJECT

public:
    SheetDialog(QWidget *content, QWidget *parent, QWidget *footer = nullptr);

    QWidget *content() const { return m_content; }

protected:
    bool event(QEvent *event) override;

private:
    void fitHeight();

    QWidget *m_content;
    QScrollArea *m_scroll = nullptr;
};
