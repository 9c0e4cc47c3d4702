#include "NameEditorView.h"

#include "SheetButtons.h"
#include "SheetHeading.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NameEditorView::NameEditorView(const QString &title, const QString &field, const QString &action,
                               Save save, const QString &name, QWidget *parent)
    : QWidget(parent)
    , m_save(std::move(save))
    , m_field(new QLineEdit(this))
    , m_errorLabel(SheetHeading::errorLabel(this))
    , m_buttons(new SheetButtons(action, this)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(15);
    stack->addWidget(new SheetHeading(title, this));
    m_field->setPlaceholderText(field);
    m_field->setAccessibleName(field);
    m_field->setText(name);
    stack->addWidget(m_field);
    stack->addWidget(m_errorLabel);
    stack->addWidget(m_buttons);
    setFixedWidth(370);

    m_buttons->bindShortcuts(this);
    const auto updateConfirm = [this] {
        m_buttons->confirmButton()->setEnabled(!m_field->text().trimmed().isEmpty());
    };
    updateConfirm();
    connect(m_field, &QLineEdit::textChanged, this, [this, updateConfirm] {
        setError(std::nullopt);
        updateConfirm();
    });
    connect(m_buttons, &SheetButtons::cancelled, this, &NameEditorView::closeRequested);
    connect(m_buttons, &SheetButtons::confirmed, this, &NameEditorView::confirm);
}

QString NameEditorView::name() const {
    return m_field->text();
}

void NameEditorView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_field->setFocus(Qt::OtherFocusReason);
}

void NameEditorView::setError(std::optional<QString> error) {
    m_error = std::move(error);
    SheetHeading::showMessage(m_errorLabel, m_error);
}

void NameEditorView::confirm() {
    if (m_field->text().trimmed().isEmpty())
        return;
    m_buttons->await(m_save(m_field->text()),
                     [this](std::optional<QString> message) { saved(std::move(message)); });
}

void NameEditorView::saved(std::optional<QString> message) {
    setError(std::move(message));
    if (!m_error)
        emit closeRequested();
}
