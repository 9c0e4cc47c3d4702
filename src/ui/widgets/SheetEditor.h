#pragma once

#include "controller/EditAnswer.h"

#include <QWidget>

#include <optional>

class QBoxLayout;
class QLabel;
class SheetButtons;

// The shape of a sheet that edits something and ends in one save: below its fields the
// message of a failed save in red and the button row ("Отмена", the confirming button, their
// keys). It closes when the save answers no message; otherwise it shows the message and stays.
class SheetEditor : public QWidget {
    Q_OBJECT

public:
    std::optional<QString> error() const { return m_error; }
    QLabel *errorLabel() const { return m_errorLabel; }
    SheetButtons *buttons() const { return m_buttons; }

signals:
    // Cancelled, or saved without a message.
    void closeRequested();

protected:
    // `action`: the confirming button's title.
    SheetEditor(const QString &action, QWidget *parent);

    // Ends `stack` (the sheet's layout) with the message line and the button row.
    void addButtons(QBoxLayout *stack);
    // Shows the message, or hides the line for none.
    void setError(std::optional<QString> error);
    // Hands the save's answer on to the sheet: closes on none, else shows the message.
    void awaitSave(const EditAnswer &answer);

private:
    // The confirming button (or Return) was pressed.
    virtual void confirm() = 0;

    std::optional<QString> m_error;
    QLabel *m_errorLabel;
    SheetButtons *m_buttons;
};
