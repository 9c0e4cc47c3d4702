/*
 * Checks a proxy model that rewrites the cells of a file panel, first on its own and then inside a
 * real dialog. The first test lays the proxy over a QFileSystemModel of a temporary folder holding
 * one folder and one file of known size and date, and compares its cells with what QLocale writes.
 * The second opens a panel through DialogFilePanels, looks for the same proxy behind it and
 * cancels it. The Russian locale has to be in place before either test runs.
 */
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "ui/filepanels/DialogFilePanels.h"
#include "ui/filepanels/PanelDetailsModel.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QtTest>

// The program's own file panels speak its locale, whatever locale the system runs under.
class TestFilePanels : public QObject {
    Q_OBJECT

private:
    static QFileDialog *shownDialog() {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(window); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        QVERIFY(QLocale().language() == QLocale::Russian);
    }

    // The kind, size and date of each entry are written the way the program's locale writes
    // them: "Папка", "1,5 КиБ"-like sizes and Russian dates, not the system's.
    void detailsInTheProgramsLocale() {
        TempFolder folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Записи")));
        const QString file = folder.write(QStringLiteral("заметки.txt"), QByteArray(1536, 'x'));
        const QDateTime modified(QDate(2026, 3, 5), QTime(14, 30));
        {
            // Setting the time needs an open file; the inner block closes it again before the
            // model reads the folder.
            QFile touch(file);
            QVERIFY(touch.open(QIODevice::ReadWrite));
            QVERIFY(touch.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        QFileSystemModel files;
        QSignalSpy loaded(&files, &QFileSystemModel::directoryLoaded);
        const QModelIndex root = files.setRootPath(folder.path());
        // The model reads the folder in the background. If no signal comes within ten seconds,
        // finding both entries is enough.
        QVERIFY(loaded.wait(10000) || files.rowCount(root) == 2);
        CRM_TRY_COMPARE(files.rowCount(root), 2);
        PanelDetailsModel details;
        details.setSourceModel(&files);

        const QLocale russian(QLocale::Russian, QLocale::Russia);
        const auto row = [&](const QString &name) {
            QStringList cells;
            // Looked up by name in the source and then mapped, so the row order of the proxy
            // doesn't matter.
            const QModelIndex index = details.mapFromSource(files.index(folder.filePath(name)));
            for (int column = 0; column < 4; ++column)
                cells << details.index(index.row(), column, index.parent()).data().toString();
            return cells;
        };
        const QStringList folderRow = row(QStringLiteral("Записи"));
        QCOMPARE(folderRow[0], QStringLiteral("Записи"));
        QCOMPARE(folderRow[2], QStringLiteral("Папка"));
        const QStringList fileRow = row(QStringLiteral("заметки.txt"));
        QCOMPARE(fileRow[1], russian.formattedDataSize(1536));
        QCOMPARE(fileRow[3], russian.toString(modified, QLocale::ShortFormat));
        // A literal check beside the computed one: 5 March 2026 reads day first, with a four-digit
        // year.
        QVERIFY(fileRow[3].contains(QStringLiteral("05.03.2026")));
    }

    // The panels that the program opens go through those details.
    void panelsUseTheDetails() {
        TempFolder folder;
        DialogFilePanels panels;
        FilePanels::OpenRequest request;
        request.startFolder = folder.path();
        std::optional<QStringList> answer;
        // Cancelling answers with nullopt, which is also what answer starts with, so a separate
        // flag tells that the callback ran.
        bool answered = false;
        panels.open(request, [&](std::optional<QStringList> chosen) {
            answer = chosen;
            answered = true;
        });
        // Looked up without waiting: open() has to show the dialog before it returns.
        QFileDialog *dialog = shownDialog();
        QVERIFY(dialog);
        QVERIFY(qobject_cast<PanelDetailsModel *>(dialog->proxyModel()));
        panels.cancelVisiblePanels();
        CRM_TRY_VERIFY(answered);
        QVERIFY(!answer);
    }
};

QTEST_MAIN(TestFilePanels)
#include "tst_filepanels.moc"
