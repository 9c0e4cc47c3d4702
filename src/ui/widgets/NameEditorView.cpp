/*
 * Builds a sheet around one text field and passes its text to the save callback. A name that is
 * blank after trimming disables the confirming button and is also refused by `confirm()`. Trimming
 * serves only that test: "  Ann " reaches `m_save` with its spaces.
 */
#include "NameEditorView.h"

#include "SheetButtons.h"
#include "SheetHeading.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NameEditorView::NameEditorView(const QString &title, const QString &field, const QString &action,
                               Save save, const QString &name, QWidget *parent)
    : SheetEditor(action, parent)
    , m_save(std::move(save))
    , m_field(new QLineEdit(this)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(15);
    stack->addWidget(new SheetHeading(title, this));
    m_field->setPlaceholderText(field);
    m_field->setAccessibleName(field);
    m_field->setText(name);
    stack->addWidget(m_field);
    addButtons(stack);
    setFixedWidth(370);

    const auto updateConfirm = [this] {
        buttons()->setConfirmEnabled(!m_field->text().trimmed().isEmpty());
    };
    // The initial text was set before the connection below, so the button's first state has to be
    // worked out here.
    updateConfirm();
    connect(m_field, &QLineEdit::textChanged, this, [this, updateConfirm] {
        // A message about the previous attempt no longer applies once the name is edited.
        setError(std::nullopt);
        updateConfirm();
    });
}

QString NameEditorView::name() const {
    return m_field->text();
}

void NameEditorView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_field->setFocus(Qt::OtherFocusReason);
}

void NameEditorView::confirm() {
    if (m_field->text().trimmed().isEmpty())
        return;
    awaitSave(m_save(m_field->text()));
}
