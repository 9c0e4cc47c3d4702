#include "SheetButtons.h"

#include "Accent.h"
#include "BusyIndicator.h"
#include "SheetKeys.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

SheetButtons::SheetButtons(const QString &action, QWidget *parent)
    : QWidget(parent)
    , m_cancel(new QPushButton(QStringLiteral("Отмена"), this))
    , m_confirm(new QPushButton(action, this))
    , m_saving(new QWidget(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto *saving = new QHBoxLayout(m_saving);
    saving->setContentsMargins(0, 0, 8, 0);
    saving->addWidget(new BusyIndicator(16, m_saving));
    auto *note = new QLabel(QStringLiteral("Сохраняю…"), m_saving);
    note->setForegroundRole(QPalette::PlaceholderText);
    saving->addWidget(note);
    m_saving->hide();
    row->addWidget(m_saving);
    row->addWidget(m_cancel);
    row->addWidget(m_confirm);
    m_confirm->setDefault(true);
    tintTeal(m_confirm);
    connect(m_cancel, &QPushButton::clicked, this, &SheetButtons::cancelled);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (!m_waiting)
            emit confirmed();
    });
}

bool SheetButtons::event(QEvent *event) {
    // A dialog learns its default button when the button is made default inside it. Framed by a
    // sheet's dialog after it was made, the row tells the dialog again; otherwise the dialog
    // takes the first other button of the sheet ("Новая группа…") for its default, and Return
    // that reaches the dialog presses that one.
    if (event->type() == QEvent::ParentChange && m_confirm->isDefault()) {
        m_confirm->setDefault(false);
        m_confirm->setDefault(true);
    }
    return QWidget::event(event);
}

void SheetButtons::await(const EditAnswer &answer,
                         std::function<void(std::optional<QString>)> done) {
    if (answer.isReady()) {
        done(answer.message());
        return;
    }
    setWaiting(true);
    answer.then(this, [this, done = std::move(done)](std::optional<QString> message) {
        setWaiting(false);
        done(std::move(message));
    });
}

void SheetButtons::setConfirmEnabled(bool enabled) {
    m_confirmEnabled = enabled;
    m_confirm->setEnabled(m_confirmEnabled && !m_waiting);
}

void SheetButtons::setWaiting(bool waiting) {
    m_waiting = waiting;
    m_saving->setVisible(waiting);
    m_confirm->setEnabled(m_confirmEnabled && !m_waiting);
}

void SheetButtons::addLeading(QWidget *widget) {
    static_cast<QHBoxLayout *>(layout())->insertWidget(m_leading++, widget);
}

void SheetButtons::bindShortcuts(QWidget *sheet) {
    new SheetKeys(
        sheet,
        // click() does nothing on a disabled button, which is what a blocked Return needs.
        [this] { m_confirm->click(); }, [this] { m_cancel->click(); });
}

void SheetButtons::tintTeal(QPushButton *button) {
    Accent::makeProminent(button);
}
