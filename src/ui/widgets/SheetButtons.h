#pragma once

#include "controller/EditAnswer.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

// The button row that ends every editing sheet: a flexible space, "Отмена" (Escape) and the
// confirming button (Return), tinted teal. Return does nothing while the confirming button is
// disabled; neither key acts while a popup of the sheet is open.
class SheetButtons : public QWidget {
    Q_OBJECT

public:
    explicit SheetButtons(const QString &action, QWidget *parent = nullptr);

    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

    // Widgets placed before the flexible space (a progress note, for example).
    void addLeading(QWidget *widget);

    // Binds Escape and Return within `sheet` (the sheet's content widget) to the two buttons.
    void bindShortcuts(QWidget *sheet);

    // The teal tint of primary actions.
    static void tintTeal(QPushButton *button);

    // Whether the confirming button may be pressed, as the sheet's fields allow; it stays
    // disabled while a save is awaited all the same.
    void setConfirmEnabled(bool enabled);

    // Hands the answer of the sheet's save to `done`: at once when it is known, otherwise once
    // the write has ended. Meanwhile a spinner turns beside the buttons and the confirming
    // button is disabled, so one save is not asked for twice; "Отмена" still closes the sheet,
    // and the window stays free.
    void await(const EditAnswer &answer, std::function<void(std::optional<QString>)> done);
    bool isWaiting() const { return m_waiting; }
    // The spinner and "Сохраняю…", shown while a save is awaited.
    QWidget *savingSign() const { return m_saving; }

signals:
    void cancelled();
    void confirmed();

protected:
    bool event(QEvent *event) override;

private:
    void setWaiting(bool waiting);

    QPushButton *m_cancel;
    QPushButton *m_confirm;
    QWidget *m_saving;
    int m_leading = 0;
    bool m_waiting = false;
    bool m_confirmEnabled = true;
};
