#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Return and Escape of a sheet, an alert or a page with a default and a cancel action. They act
// only when the key reaches `scope` unhandled from the focused control, as a dialog's own keys
// do: while a combo box list, a menu, a calendar or any other popup is open, the popup alone
// gets them, and a control that uses Return itself (a button with the focus) keeps it.
class SheetKeys : public QObject {
    Q_OBJECT

public:
    // Either action may be empty: that key is then left to whoever comes next.
    SheetKeys(QWidget *scope, std::function<void()> confirm, std::function<void()> cancel);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_scope;
    std::function<void()> m_confirm;
    std::function<void()> m_cancel;
};
