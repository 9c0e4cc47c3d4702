/*
 * Checks the combo box that picks a meeting group: its entries, the id it reports as the
 * selection, and how that selection survives a new list of groups. The first entry stands for no
 * group and is there even before any groups are set. The tests drive the picker from both sides,
 * by index as a user would and by id as the program does.
 */
#include "TestEnvironment.h"
#include "WindowFixture.h"
#include "ui/widgets/GroupPicker.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const MeetingGroup sales{QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111")),
                         QStringLiteral("Продажи")};
// The markup in the name has to come back from the picker as plain text.
const MeetingGroup clients{
    QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222")),
    QStringLiteral("Клиенты <i>VIP</i>")};

} // namespace

class GroupPickerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void entries() {
        GroupPicker empty;
        QCOMPARE(WindowFixture::entries(empty), QStringList{QStringLiteral("Без группы")});
        QCOMPARE(empty.selection(), std::nullopt);
        QCOMPARE(empty.accessibleName(), QStringLiteral("Группа"));

        GroupPicker picker;
        picker.setGroups({sales, clients});
        // The groups keep the order they were given in: Продажи stays before Клиенты, though the
        // alphabet would swap them.
        QCOMPARE(WindowFixture::entries(picker),
                 (QStringList{QStringLiteral("Без группы"), QStringLiteral("Продажи"),
                              QStringLiteral("Клиенты <i>VIP</i>")}));

        // The caller can replace the text of the first entry.
        GroupPicker record(QStringLiteral("Выберите группу"), nullptr);
        QCOMPARE(WindowFixture::entries(record), QStringList{QStringLiteral("Выберите группу")});
    }

    // The selection follows the user's choice both ways and falls back to none when its group
    // is no longer offered.
    void selection() {
        GroupPicker picker;
        picker.setGroups({sales, clients});
        QSignalSpy changed(&picker, &GroupPicker::selectionChanged);
        // Index 0 is the entry for no group, so the second group sits at index 2.
        picker.setCurrentIndex(2);
        QCOMPARE(picker.selection(), clients.id);
        QCOMPARE(changed.size(), 1);

        picker.setSelection(sales.id);
        QCOMPARE(picker.currentText(), sales.name);
        picker.setSelection(std::nullopt);
        QCOMPARE(picker.currentIndex(), 0);
        // An id that isn't offered selects nothing instead of failing.
        picker.setSelection(QUuid::createUuid());
        QCOMPARE(picker.selection(), std::nullopt);

        picker.setSelection(clients.id);
        // Клиенты moves from index 2 to 1 here, so the selection has to be kept by id, not by
        // index.
        picker.setGroups({clients, sales});
        QCOMPARE(picker.currentText(), clients.name);
        QCOMPARE(picker.selection(), clients.id);
        // Drops the signals of the calls above, so the count below covers just the loss of the
        // selected group.
        changed.clear();
        picker.setGroups({sales});
        QCOMPARE(picker.selection(), std::nullopt);
        QCOMPARE(picker.currentIndex(), 0);
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_MAIN(GroupPickerTest)
#include "tst_grouppicker.moc"
