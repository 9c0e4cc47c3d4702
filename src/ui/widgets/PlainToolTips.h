#pragma once

#include <QObject>
#include <QRect>

class QPoint;
class QWidget;

// Qt shows a tooltip as rich text whenever its text looks like markup, so a meeting title or a
// server's message such as "<img src=…>" would be interpreted. Installed on the application,
// this shows every widget's tooltip, and the tooltip of an item of an item view, as the plain
// text it is; a view that works out its tooltips itself shows them through `show()`.
class PlainToolTips : public QObject {
    Q_OBJECT

public:
    explicit PlainToolTips(QObject *parent = nullptr);

    // Installs one filter on the running application; later calls do nothing.
    static void install();

    // Shows `text` as a tooltip of `widget` at `globalPos`, literally; an empty text hides it.
    static void show(const QPoint &globalPos, const QString &text, QWidget *widget,
                     const QRect &rect = QRect(), int duration = -1);

    // `text` as a tooltip shows it literally (whitespace and line breaks kept, long lines wrapped).
    static QString markup(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
