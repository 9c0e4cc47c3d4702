#include "ReportMarkdownSelection.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>

namespace {

// How far around a double click a word is looked for: a word longer than that is cut there.
constexpr qsizetype wordReach = 256;

} // namespace

ReportMarkdownSelection::ReportMarkdownSelection(QWidget *mouseWidget, QWidget *keyWidget,
                                                 Owner owner)
    : QObject(mouseWidget)
    , m_mouseWidget(mouseWidget)
    , m_keyWidget(keyWidget)
    , m_owner(std::move(owner)) {
    mouseWidget->installEventFilter(this);
    if (keyWidget != mouseWidget)
        keyWidget->installEventFilter(this);
    // Focus on a click only: tabbing through the window does not stop at every report.
    keyWidget->setFocusPolicy(Qt::ClickFocus);
    mouseWidget->setCursor(Qt::IBeamCursor);
}

std::optional<std::pair<qsizetype, qsizetype>>
ReportMarkdownSelection::within(qint64 text, qsizetype length) const {
    if (isEmpty())
        return std::nullopt;
    const Position first = start();
    const Position last = end();
    if (text < first.text || text > last.text)
        return std::nullopt;
    const qsizetype from = text == first.text ? std::clamp(first.offset, qsizetype(0), length) : 0;
    const qsizetype to = text == last.text ? std::clamp(last.offset, qsizetype(0), length) : length;
    if (from >= to)
        return std::nullopt;
    return std::pair{from, to};
}

void ReportMarkdownSelection::select(Position anchor, Position cursor) {
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    m_anchor = anchor;
    m_cursor = cursor;
    emit changed();
}

void ReportMarkdownSelection::selectAll() {
    select(Position{}, m_owner.end());
}

void ReportMarkdownSelection::clear() {
    select(m_cursor, m_cursor);
}

QString ReportMarkdownSelection::selectedText() const {
    return isEmpty() ? QString() : m_owner.textBetween(start(), end());
}

void ReportMarkdownSelection::copy() const {
    if (!isEmpty())
        QApplication::clipboard()->setText(selectedText());
}

void ReportMarkdownSelection::selectWord(Position at) {
    const QString text = m_owner.textAt(at.text);
    const qsizetype from = std::max(qsizetype(0), at.offset - wordReach);
    const qsizetype to = std::min(text.size(), at.offset + wordReach);
    if (from >= to)
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.constData() + from, to - from);
    const qsizetype local = at.offset - from;
    finder.setPosition(local);
    qsizetype wordStart = local;
    if (!(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
        wordStart = finder.toPreviousBoundary();
        if (wordStart < 0)
            wordStart = 0;
    }
    finder.setPosition(local);
    qsizetype wordEnd = finder.toNextBoundary();
    if (wordEnd < 0)
        wordEnd = to - from;
    select(Position{at.text, from + wordStart}, Position{at.text, from + wordEnd});
}

void ReportMarkdownSelection::showMenu(QPoint globalPosition) {
    // Not a child of the widget: a widget laid out anew while the menu is open may go away.
    QMenu menu;
    QAction *copyAction = menu.addAction(QStringLiteral("Копировать"), this, [this] { copy(); });
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(!isEmpty());
    menu.addAction(QStringLiteral("Выделить всё"), this, [this] { selectAll(); })
        ->setShortcut(QKeySequence::SelectAll);
    menu.exec(globalPosition);
}

bool ReportMarkdownSelection::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_keyWidget) {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool copyKey = key->matches(QKeySequence::Copy);
            const bool selectAllKey = key->matches(QKeySequence::SelectAll);
            if (copyKey || selectAllKey) {
                if (event->type() == QEvent::KeyPress) {
                    if (copyKey)
                        copy();
                    else
                        selectAll();
                }
                event->accept();
                return true;
            }
        }
    }
    if (watched != m_mouseWidget)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_keyWidget->setFocus(Qt::MouseFocusReason);
        const auto at = m_owner.positionAt(mouse->position().toPoint());
        if (!at) {
            clear();
            return true;
        }
        if (mouse->modifiers() & Qt::ShiftModifier)
            select(m_anchor, *at);
        else
            select(*at, *at);
        m_dragging = true;
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_dragging || !(mouse->buttons() & Qt::LeftButton))
            return false;
        if (const auto at = m_owner.positionAt(mouse->position().toPoint()))
            select(m_anchor, *at);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_dragging = false;
        QClipboard *clipboard = QApplication::clipboard();
        if (!isEmpty() && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_dragging = false;
        if (const auto at = m_owner.positionAt(mouse->position().toPoint()))
            selectWord(*at);
        return true;
    }
    case QEvent::ContextMenu:
        showMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        return false;
    }
}
