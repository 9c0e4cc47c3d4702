#pragma once

#include "controller/EditAnswer.h"

#include <QWidget>

#include <QPointer>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class SheetButtons;

// The shape of a sheet that edits something and ends in one save: below its fields the
// message of a failed save in red and the button row ("Отмена", the confirming button, their
// keys). It closes when the save answers no message; otherwise it shows the message and stays.
// While the save is written it may be closed all the same: the answer then goes to whoever
// setLateAnswers() names, led by the name of what was saved.
class SheetEditor : public QWidget {
    Q_OBJECT

public:
    // Where the message of a save goes when it comes after the sheet was closed: `report`,
    // called on the thread of `receiver` while that lives, with the message led by what the save
    // was about, as «`subject`»: . The sheet that held it is gone by then, and with it what the
    // user typed, so `subject` is asked as the save starts (a new group's name as typed).
    void setLateAnswers(QObject *receiver, std::function<QString()> subject,
                        std::function<void(const QString &text)> report);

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

    QPointer<QObject> m_lateReceiver;
    std::function<QString()> m_lateSubject;
    std::function<void(const QString &text)> m_lateReport;
    std::optional<QString> m_error;
    QLabel *m_errorLabel;
    SheetButtons *m_buttons;
};
