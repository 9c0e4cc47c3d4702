#include "TestEnvironment.h"

#include "analysis/TemplateAdminModel.h"

#include <QSignalSpy>
#include <QtTest>

// The template administration's state without its window: the section text, unsaved changes and
// what it does without an administrator. Requests are tested with the window.
class TestTemplateAdminModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void sectionPieces_data();
    void sectionPieces();
    void unsavedChanges();
    void nothingWithoutALogin();
};

void TestTemplateAdminModel::sectionPieces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("sections");

    QTest::newRow("spaces, blank line, CR LF")
        << QStringLiteral(" Итоги \n\nРиски\r\n") << QStringList{"Итоги", "Риски"};
    QTest::newRow("every line break")
        << QString::fromUtf16(u"a\u000Bb\u000Cc\rd\u0085e\u2028f\u2029g")
        << QStringList{"a", "b", "c", "d", "e", "f", "g"};
    QTest::newRow("unicode spaces and tabs trimmed, inner kept")
        << QString::fromUtf16(u"\u00A0\tДва слова\u3000\n\u2003")
        << QStringList{QStringLiteral("Два слова")};
    QTest::newRow("nothing but blanks") << QStringLiteral(" \n\t\n") << QStringList();
    QTest::newRow("empty") << QString() << QStringList();
}

void TestTemplateAdminModel::sectionPieces() {
    QFETCH(QString, text);
    QFETCH(QStringList, sections);
    QCOMPARE(TemplateAdminModel::sectionList(text), sections);
}

// A stored template opens unchanged whatever form its sections take; the editor's edits make
// changes, and typing the loaded values back ends them.
void TestTemplateAdminModel::unsavedChanges() {
    TemplateAdminModel model(nullptr, {});
    TemplateDraft stored = TemplateDraft::blank();
    stored.id = QStringLiteral("t-1");
    stored.title = QStringLiteral("Резюме");
    stored.prompt = QStringLiteral("Кратко");
    stored.sections = {QStringLiteral(" Итоги "), QString(), QStringLiteral("Риски\r")};
    QSignalSpy replaced(&model, &TemplateAdminModel::draftReplaced);
    model.edit(stored);
    QCOMPARE(replaced.size(), 1);
    QCOMPARE(model.sections(), QStringLiteral(" Итоги \n\nРиски\r"));
    QVERIFY(!model.hasUnsavedChanges());

    model.setSectionsText(QStringLiteral("Итоги\nРиски"));
    QVERIFY(!model.hasUnsavedChanges());
    model.setSectionsText(QStringLiteral("Риски\nИтоги"));
    QVERIFY(model.hasUnsavedChanges());
    QCOMPARE(model.current().sections, (QStringList{"Риски", "Итоги"}));
    model.setSectionsText(QStringLiteral("Итоги\nРиски"));
    model.setEnabled(!stored.enabled);
    QVERIFY(model.hasUnsavedChanges());
    model.setEnabled(stored.enabled);
    QVERIFY(!model.hasUnsavedChanges());

    // A fixed layout keeps its sections whatever the text holds.
    stored.fixed_layout = true;
    model.edit(stored);
    model.setSectionsText(QStringLiteral("другое"));
    QVERIFY(!model.hasUnsavedChanges());
    QCOMPARE(model.current().sections, stored.sections);
}

// Without a signed-in administrator nothing is requested and nothing may be saved.
void TestTemplateAdminModel::nothingWithoutALogin() {
    TemplateAdminModel model(nullptr, {});
    QVERIFY(!model.mayEdit());
    model.appear();
    model.reload();
    model.select(QStringLiteral("t-1"));
    model.setTitle(QStringLiteral("Название"));
    model.setPrompt(QStringLiteral("Промпт"));
    QVERIFY(model.hasUnsavedChanges());
    QVERIFY(!model.maySave());
    model.save();
    QVERIFY(!model.busy());
    QVERIFY(!model.loaded());
    QCOMPARE(model.status(), std::nullopt);
}

QTEST_MAIN(TestTemplateAdminModel)
#include "tst_templateadminmodel.moc"
