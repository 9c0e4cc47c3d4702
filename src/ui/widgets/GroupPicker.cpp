/*
 * Keeps the chosen group's id in `m_selection` and mirrors it in the combo box's index, each entry
 * carrying its id as item data. Index changes made by `setGroups()` and `setSelection()` are
 * hidden from `choose()` by `m_rebuilding`; other changes go through it. All three emit
 * `selectionChanged` only when the choice differs.
 */
#include "GroupPicker.h"

GroupPicker::GroupPicker(QWidget *parent)
    : GroupPicker(QStringLiteral("Без группы"), parent) {}

GroupPicker::GroupPicker(const QString &noneTitle, QWidget *parent)
    : QComboBox(parent)
    , m_noneTitle(noneTitle) {
    setAccessibleName(QStringLiteral("Группа"));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setGroups({});
    connect(this, &QComboBox::currentIndexChanged, this, &GroupPicker::choose);
}

void GroupPicker::setGroups(const QList<MeetingGroup> &groups) {
    // `clear()` and the first `addItem()` move the current index; unguarded, `choose()` would
    // reset `m_selection` before the loop could look for it.
    m_rebuilding = true;
    clear();
    addItem(m_noneTitle, QVariant());
    int current = 0;
    for (const MeetingGroup &group : groups) {
        addItem(group.name, QVariant::fromValue(group.id));
        // With groups A and B and B chosen, the count is 3 once B is added, so `current` becomes
        // 2.
        if (m_selection && *m_selection == group.id)
            current = count() - 1;
    }
    setCurrentIndex(current);
    m_rebuilding = false;
    if (current == 0 && m_selection) {
        m_selection.reset();
        emit selectionChanged(m_selection);
    }
}

void GroupPicker::setSelection(std::optional<QUuid> selection) {
    int index = 0;
    if (selection) {
        // An id that is not among the entries gives -1 and is treated as no group.
        index = findData(QVariant::fromValue(*selection));
        if (index < 0) {
            index = 0;
            selection.reset();
        }
    }
    const bool changed = selection != m_selection;
    m_selection = selection;
    m_rebuilding = true;
    setCurrentIndex(index);
    m_rebuilding = false;
    if (changed)
        emit selectionChanged(m_selection);
}

void GroupPicker::choose(int index) {
    if (m_rebuilding || index < 0)
        return;
    const QVariant data = itemData(index);
    const std::optional<QUuid> chosen =
        data.isValid() ? std::optional<QUuid>(data.value<QUuid>()) : std::nullopt;
    if (chosen == m_selection)
        return;
    m_selection = chosen;
    emit selectionChanged(m_selection);
}
