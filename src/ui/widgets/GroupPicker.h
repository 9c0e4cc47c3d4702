#pragma once

#include "store/MeetingGroup.h"

#include <QComboBox>
#include <QList>

#include <optional>

// Chooses an optional group: the first entry stands for no group, then one entry per group in
// the order given.
class GroupPicker : public QComboBox {
    Q_OBJECT

public:
    explicit GroupPicker(QWidget *parent = nullptr);
    // `noneTitle`: the first entry, standing for no group.
    GroupPicker(const QString &noneTitle, QWidget *parent);

    // Replaces the choices; a chosen group that is no longer offered falls back to none.
    void setGroups(const QList<MeetingGroup> &groups);
    std::optional<QUuid> selection() const { return m_selection; }
    void setSelection(std::optional<QUuid> selection);

signals:
    void selectionChanged(std::optional<QUuid> selection);

private:
    void choose(int index);

    QString m_noneTitle;
    std::optional<QUuid> m_selection;
    bool m_rebuilding = false;
};
