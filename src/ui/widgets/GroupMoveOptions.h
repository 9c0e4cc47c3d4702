#pragma once

#include "store/Meeting.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class LibraryModel;
class QAction;
class QMenu;
class QObject;

// The menu items that move one saved meeting into another group or out of every group.
class GroupMoveOptions {
public:
    GroupMoveOptions(LibraryModel *model, Meeting meeting);

    // "Без группы", then the groups by name; the meeting's own group is checked and disabled.
    QList<QAction *> actions(QObject *parent) const;
    // Replaces the menu's items with `actions()`; call it when the menu is about to show.
    void fill(QMenu *menu) const;
    // One item: current (checked, disabled) when `id` is the meeting's group, absent for none.
    QAction *destination(const QString &title, std::optional<QUuid> id, QObject *parent) const;

private:
    LibraryModel *m_model;
    Meeting m_meeting;
};
