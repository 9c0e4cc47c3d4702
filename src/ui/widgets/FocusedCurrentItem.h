#pragma once

#include <QObject>

class QAbstractItemView;

// Gives an item view a current item only while the view has the keyboard focus. Assistive
// tools read a view's current item as the focused one whether or not the view has the focus,
// so two views side by side would both claim it. Leaving the view clears its current item and
// keeps the selection; coming back makes the selected item current again, so the keys go on
// from there.
class FocusedCurrentItem : public QObject {
    Q_OBJECT

public:
    // Follows `view` (whose model is set) for as long as it lives.
    static void follow(QAbstractItemView *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FocusedCurrentItem(QAbstractItemView *view);
    void clear();
    void restore();

    QAbstractItemView *m_view;
};
