/*
 * Filters tooltip events for the whole application and shows their text escaped. A widget's own
 * tooltip comes first, then that of the item under the cursor in an item view; both go through
 * `show()` and end the event. Any other event passes on untouched.
 */
#include "PlainToolTips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QToolTip>

PlainToolTips::PlainToolTips(QObject *parent)
    : QObject(parent) {}

void PlainToolTips::install() {
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    // The filter is a direct child of the application, which is how a later call finds it.
    if (!application ||
        application->findChild<PlainToolTips *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new PlainToolTips(application));
}

QString PlainToolTips::markup(const QString &text) {
    // The paragraph tag makes Qt read the whole as rich text, where the escaped "<b>" appears as
    // those three characters.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

void PlainToolTips::show(const QPoint &globalPos, const QString &text, QWidget *widget,
                         const QRect &rect, int duration) {
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(globalPos, markup(text), widget, rect, duration);
}

bool PlainToolTips::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    const auto *help = static_cast<QHelpEvent *>(event);
    if (!widget->toolTip().isEmpty()) {
        show(help->globalPos(), widget->toolTip(), widget, QRect(), widget->toolTipDuration());
        return true;
    }
    // An item's own tooltip; a view whose model has none goes on to its delegate.
    if (auto *view = qobject_cast<QAbstractItemView *>(widget->parentWidget());
        view && view->viewport() == widget) {
        const QModelIndex index = view->indexAt(help->pos());
        const QString tip = index.data(Qt::ToolTipRole).toString();
        if (!tip.isEmpty()) {
            show(help->globalPos(), tip, widget, view->visualRect(index));
            return true;
        }
    }
    return false;
}
