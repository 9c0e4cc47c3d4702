#pragma once

#include "controller/EditAnswer.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class SheetButtons;

// The small sheet that edits one name. It hands the name as typed to `save` and closes when
// that answers no message; otherwise it shows the message in red and stays open.
class NameEditorView : public QWidget {
    Q_OBJECT

public:
    // Takes the name as typed; answers a message, or none when saved (at once, or once the
    // write has ended).
    using Save = std::function<EditAnswer(const QString &name)>;

    NameEditorView(const QString &title, const QString &field, const QString &action, Save save,
                   const QString &name = QString(), QWidget *parent = nullptr);

    QString name() const;
    std::optional<QString> error() const { return m_error; }

    QLineEdit *nameField() const { return m_field; }
    QLabel *errorLabel() const { return m_errorLabel; }
    SheetButtons *buttons() const { return m_buttons; }

signals:
    // Cancelled, or saved without a message.
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setError(std::optional<QString> error);
    void confirm();
    void saved(std::optional<QString> message);

    Save m_save;
    std::optional<QString> m_error;
    QLineEdit *m_field;
    QLabel *m_errorLabel;
    SheetButtons *m_buttons;
};
