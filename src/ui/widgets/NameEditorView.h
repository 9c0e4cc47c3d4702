#pragma once

#include "SheetEditor.h"
#include "controller/EditAnswer.h"

#include <functional>
#include <optional>

class QLineEdit;

// The small sheet that edits one name. It hands the name as typed to `save` and closes when
// that answers no message; otherwise it shows the message in red and stays open.
class NameEditorView : public SheetEditor {
    Q_OBJECT

public:
    // Takes the name as typed; answers a message, or none when saved (at once, or once the
    // write has ended).
    using Save = std::function<EditAnswer(const QString &name)>;

    NameEditorView(const QString &title, const QString &field, const QString &action, Save save,
                   const QString &name = QString(), QWidget *parent = nullptr);

    QString name() const;

    QLineEdit *nameField() const { return m_field; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void confirm() override;

    Save m_save;
    QLineEdit *m_field;
};
