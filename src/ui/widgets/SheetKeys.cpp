#include "SheetKeys.h"

#include <QKeyEvent>
#include <QWidget>

SheetKeys::SheetKeys(QWidget *scope, std::function<void()> confirm, std::function<void()> cancel)
    : QObject(scope)
    , m_scope(scope)
    , m_confirm(std::move(confirm))
    , m_cancel(std::move(cancel)) {
    // A filter on the scope sees the keys its children left alone on their way up. An open
    // popup (a combo box's list, a menu, a calendar) is a window of its own that takes every
    // key while it is open, and keys never travel from one window to another: nothing typed
    // into a popup reaches the scope.
    scope->installEventFilter(this);
}

bool SheetKeys::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_scope || event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_confirm)
            return false;
        m_confirm();
        return true;
    case Qt::Key_Escape:
        if (!m_cancel)
            return false;
        m_cancel();
        return true;
    default:
        return false;
    }
}
