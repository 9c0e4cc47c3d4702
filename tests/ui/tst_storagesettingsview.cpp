/*
 * Runs a storage settings widget over a library model whose library lies in a real temporary
 * folder. Before each test a library is opened in that folder and a visible view is put over the
 * model. The tests click the view's boxes or change the model's state, then compare the widgets
 * with the model's catalog and, for a write, with library.json itself. The view is built on a raw
 * pointer to the model, so wherever both are replaced or torn down the view goes first.
 */
#include "ControllerFixture.h"
#include "LibraryStates.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"

#include "ui/settings/StorageSettingsView.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace ControllerFixture;

// The storage settings: retention flags written to the open library's catalog, the library's
// place and the two ways to switch libraries.
class TestStorageSettingsView : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempFolder> m_folder;
    QString m_root;
    LibraryCatalog m_catalog;
    // The access callback given to the model reads this member at each call, so a new value takes
    // effect without rebuilding the model.
    bool m_access = true;
    std::unique_ptr<LibraryModel> m_model;
    std::unique_ptr<StorageSettingsView> m_view;

    void showView() {
        m_view = std::make_unique<StorageSettingsView>(m_model.get());
        m_view->show();
    }

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        qRegisterMetaType<ControllerFixture::Busy>();
    }

    void init() {
        m_folder = std::make_unique<TempFolder>();
        m_root = m_folder->filePath(QStringLiteral("Библиотека"));
        m_catalog = LibraryCatalog();
        // Video on and audio off: with different values a test can tell the two boxes apart and
        // sees both a checked and an unchecked one.
        m_catalog.retention = RetentionSettings{true, false};
        m_access = true;
        m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
        QVERIFY(show(*m_model, m_root, m_catalog, {}));
        showView();
    }

    void cleanup() {
        // The reverse of the order in init(): the view points to the model, and the model's
        // library lies in the folder.
        m_view.reset();
        m_model.reset();
        m_folder.reset();
    }

    void texts() {
        QCOMPARE(m_view->width(), 480);
        QCOMPARE(m_view->videoBox()->text(), QStringLiteral("Исходное видео"));
        QCOMPARE(m_view->audioBox()->text(),
                 QStringLiteral("Аудиодорожку в MP3 или исходный аудиофайл"));
        QCOMPARE(m_view->revealButton()->text(),
                 QStringLiteral("Показать библиотеку в файловом менеджере"));
        QCOMPARE(m_view->chooseButton()->text(), QStringLiteral("Открыть библиотеку…"));
        QCOMPARE(m_view->defaultButton()->text(), QStringLiteral("Библиотека в «Документах»"));
        // The headings have no accessors, so every label in the view is collected and each
        // expected text only has to be among them.
        QStringList labels;
        for (QLabel *label : m_view->findChildren<QLabel *>())
            labels << label->text();
        for (const QString &text :
             {QStringLiteral("Настройки хранения"),
              QStringLiteral("Сохранять при добавлении встречи"),
              QStringLiteral("Эти параметры можно изменить для конкретной записи при импорте.")})
            QVERIFY2(labels.contains(text), qPrintable(text));
    }

    // The flags are editable while a library is open and not being opened; the library
    // buttons follow the reload gate alone.
    void enabledStates_data() {
        QTest::addColumn<Busy>("busy");
        QTest::addColumn<bool>("flags");
        QTest::addColumn<bool>("buttons");
        QTest::addColumn<bool>("place");
        QTest::newRow("idle") << Busy::none << true << true << true;
        QTest::newRow("no library") << Busy::noLibrary << false << true << false;
        QTest::newRow("opening") << Busy::opening << false << false << true;
        QTest::newRow("recording") << Busy::recording << true << false << true;
        QTest::newRow("job") << Busy::progress << true << false << true;
    }

    void enabledStates() {
        QFETCH(Busy, busy);
        QFETCH(bool, flags);
        QFETCH(bool, buttons);
        QFETCH(bool, place);
        // init() has already opened a library, so this row needs a new model. The old view goes
        // first because it points to the model being replaced.
        if (busy == Busy::noLibrary) { // a controller never given one
            m_view.reset();
            m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
            showView();
        }
        if (busy == Busy::recording) { // into a group
            m_catalog.groups << MeetingGroup{QUuid::createUuid(), QStringLiteral("Клиенты")};
            QVERIFY(LibraryStates::storeCatalog(*m_model, m_catalog));
        }
        // The result stays in scope through the checks below, so whatever it owns outlives them.
        const auto state = makeBusy(*m_model, busy, m_access);
        QVERIFY(state);
        QCOMPARE(m_view->videoBox()->isEnabled(), flags);
        QCOMPARE(m_view->audioBox()->isEnabled(), flags);
        QCOMPARE(m_view->chooseButton()->isEnabled(), buttons);
        QCOMPARE(m_view->defaultButton()->isEnabled(), buttons);
        QCOMPARE(m_view->pathLabel()->isVisible(), place);
        QCOMPARE(m_view->revealButton()->isVisible(), place);
        if (place)
            QCOMPARE(m_view->pathLabel()->text(), m_root);
    }

    // A change writes both flags; a failed write keeps the old value and shows the message
    // until the next change succeeds.
    void changes() {
        QVERIFY(m_view->videoBox()->isChecked());
        QVERIFY(!m_view->audioBox()->isChecked());
        m_view->audioBox()->click();
        // The write ends later than the click, so the model is polled. The inner parentheses keep
        // the comma between the braces from splitting the macro's arguments.
        CRM_TRY_COMPARE(m_model->catalog().retention, (RetentionSettings{true, true}));
        QVERIFY(m_view->audioBox()->isChecked());
        QVERIFY(LibraryCatalog::decode(TempFolder::read(m_root + QStringLiteral("/library.json")))
                    .retention.audio);

        // The path now holds a directory, which is why QDir removes it below, and library.json
        // cannot be written there.
        QVERIFY(blockFile(m_root + QStringLiteral("/library.json")));
        m_view->videoBox()->click();
        CRM_TRY_VERIFY(m_view->error());
        QVERIFY(m_view->error()->startsWith(QStringLiteral("Не удалось сохранить настройки. ")));
        // The click had unchecked the box, so a checked one means the view put the old value back
        // after the failure.
        QVERIFY(m_view->videoBox()->isChecked());
        QVERIFY(m_view->errorLabel()->isVisible());
        QCOMPARE(m_view->errorLabel()->text(), *m_view->error());
        QCOMPARE(m_model->catalog().retention, (RetentionSettings{true, true}));

        // With the path free again the same click can succeed. The box had returned to on, so this
        // time it ends up off.
        QVERIFY(QDir(m_root + QStringLiteral("/library.json")).removeRecursively());
        m_view->videoBox()->click();
        CRM_TRY_VERIFY(!m_view->error());
        QVERIFY(!m_view->errorLabel()->isVisible());
        QVERIFY(!m_view->videoBox()->isChecked());
    }

    void pathFollowsTheLibrary() {
        const QString other = m_folder->filePath(QStringLiteral("Другая"));
        QVERIFY(show(*m_model, other, LibraryCatalog(), {}));
        QCOMPARE(m_view->pathLabel()->text(), other);
        QVERIFY(m_view->videoBox()->isChecked());
        // The first library had audio off and a default catalog has both flags on, so this box
        // changes only if the view reads the new library's flags.
        QVERIFY(m_view->audioBox()->isChecked());
    }
};

QTEST_MAIN(TestStorageSettingsView)
#include "tst_storagesettingsview.moc"
