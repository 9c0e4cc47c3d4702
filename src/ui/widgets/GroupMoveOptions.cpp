/*
 * Turns the model's sorted groups into menu actions that pass a meeting to `moveMeeting()`.
 * `fill()` takes its items from `actions()`, which has `destination()` make each one. The meeting
 * is held by value, so the marked group is the one it had at construction.
 */
#include "GroupMoveOptions.h"

#include "controller/LibraryModel.h"
#include "platform/SystemImage.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPointer>

GroupMoveOptions::GroupMoveOptions(LibraryModel *model, Meeting meeting)
    : m_model(model)
    , m_meeting(std::move(meeting)) {}

QList<QAction *> GroupMoveOptions::actions(QObject *parent) const {
    QList<QAction *> items{destination(QStringLiteral("Без группы"), std::nullopt, parent)};
    for (const MeetingGroup &group : m_model->sortedGroups())
        items << destination(group.name, group.id, parent);
    return items;
}

void GroupMoveOptions::fill(QMenu *menu) const {
    for (QAction *old : menu->actions()) {
        menu->removeAction(old);
        // An action with another parent is only taken out of the menu, not deleted.
        if (old->parent() == menu)
            old->deleteLater();
    }
    menu->addActions(actions(menu));
}

QAction *GroupMoveOptions::destination(const QString &title, std::optional<QUuid> id,
                                       QObject *parent) const {
    auto *action = new QAction(title, parent);
    const bool current = id == m_meeting.groupID;
    if (current) {
        action->setCheckable(true);
        action->setChecked(true);
        action->setIcon(SystemImage::icon(QStringLiteral("checkmark")));
        action->setEnabled(false);
    }
    // The handler captures ids by value and a guarded pointer, not `this`: it still works after
    // this object is gone and does nothing once the model is.
    QPointer<LibraryModel> model(m_model);
    const QUuid meetingID = m_meeting.id;
    QObject::connect(action, &QAction::triggered, action, [model, meetingID, id] {
        if (model)
            model->moveMeeting(meetingID, id);
    });
    return action;
}
