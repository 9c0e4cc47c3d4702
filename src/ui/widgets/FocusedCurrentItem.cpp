#include "FocusedCurrentItem.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>

void FocusedCurrentItem::follow(QAbstractItemView *view) {
    new FocusedCurrentItem(view);
}

FocusedCurrentItem::FocusedCurrentItem(QAbstractItemView *view)
    : QObject(view)
    , m_view(view) {
    view->installEventFilter(this);
    // The views make an item current when their selection is set from the model's, focused or
    // not.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid() && !m_view->hasFocus())
                    clear();
            });
    if (!view->hasFocus())
        clear();
}

bool FocusedCurrentItem::eventFilter(QObject *watched, QEvent *event) {
    // A view being destroyed loses its focus as a plain widget: nothing of the view is left.
    if (watched == m_view && qobject_cast<QAbstractItemView *>(watched)) {
        // Before the view's own handling: it tells assistive tools of the current item.
        if (event->type() == QEvent::FocusIn)
            restore();
        else if (event->type() == QEvent::FocusOut)
            clear();
    }
    return QObject::eventFilter(watched, event);
}

void FocusedCurrentItem::clear() {
    QItemSelectionModel *selection = m_view->selectionModel();
    if (selection && selection->currentIndex().isValid())
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void FocusedCurrentItem::restore() {
    QItemSelectionModel *selection = m_view->selectionModel();
    if (!selection || selection->currentIndex().isValid())
        return;
    const QModelIndexList selected = selection->selectedIndexes();
    if (selected.isEmpty())
        return;
    // Where the user scrolled to stays: a click that brings the focus lands on its own row.
    const bool autoScroll = m_view->hasAutoScroll();
    m_view->setAutoScroll(false);
    selection->setCurrentIndex(selected.first(), QItemSelectionModel::NoUpdate);
    m_view->setAutoScroll(autoScroll);
}
