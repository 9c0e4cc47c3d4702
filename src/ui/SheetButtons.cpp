/*
 * Lays a cancel and a confirm button at the right end of a row and turns their clicks into
 * cancelled and confirmed. While an answer passed to await() is outstanding, m_waiting swallows
 * confirm clicks, but cancel still goes through. The shortcuts of bindShortcuts() click these same
 * buttons, so a key press meets the same checks as the mouse.
 */
#include "SheetButtons.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

SheetButtons::SheetButtons(const QString &action, QWidget *parent)
    : QWidget(parent)
    , m_cancel(new QPushButton(QStringLiteral("Отмена"), this))
    , m_confirm(new QPushButton(action, this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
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

void SheetButtons::await(const EditAnswer &answer,
                         std::function<void(std::optional<QString>)> done) {
    // A ready answer runs done before await() returns, so callers must be prepared for it inside
    // the call.
    if (answer.isReady()) {
        done(answer.message());
        return;
    }
    m_waiting = true;
    answer.then(this, [this, done = std::move(done)](std::optional<QString> message) {
        // Cleared before done runs, so done may start another await() without its flag being reset
        // afterwards.
        m_waiting = false;
        done(std::move(message));
    });
}

void SheetButtons::addLeading(QWidget *widget) {
    // Advancing m_leading with each insertion keeps these widgets in call order.
    static_cast<QHBoxLayout *>(layout())->insertWidget(m_leading++, widget);
}

void SheetButtons::bindShortcuts(QWidget *sheet) {
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), sheet);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, m_cancel, [this] {
        if (m_cancel->isEnabled())
            m_cancel->click();
    });
    // Qt gives the main Return key and the keypad's Enter different codes, so each needs its own
    // shortcut.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *confirm = new QShortcut(QKeySequence(key), sheet);
        confirm->setContext(Qt::WidgetWithChildrenShortcut);
        // click() does nothing on a disabled button, which is what a blocked Return needs.
        connect(confirm, &QShortcut::activated, m_confirm, [this] { m_confirm->click(); });
    }
}

void SheetButtons::tintTeal(QPushButton *button) {
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #0f8f8a; color: white; border: 1px solid #0b6f6b;"
        " border-radius: 5px; padding: 4px 12px; }"
        "QPushButton:pressed { background-color: #0b6f6b; }"
        "QPushButton:disabled { background-color: #9cc9c7; color: #eef6f6;"
        " border-color: #9cc9c7; }"));
}
