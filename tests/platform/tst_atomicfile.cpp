#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/AtomicFile.h"
#include "platform/LocalizedError.h"

#include <QtTest>

#include <cerrno>

class AtomicFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void writes_data() {
        QTest::addColumn<QString>("existing"); // none, file, link, folder, missing-folder
        QTest::addColumn<int>("error");        // 0: written
        QTest::addColumn<bool>("exclusive");   // create() rather than write()
        QTest::newRow("new file") << "none" << 0 << false;
        QTest::newRow("replaces a file") << "file" << 0 << false;
        QTest::newRow("refuses a symbolic link") << "link" << ELOOP << false;
        QTest::newRow("refuses a dangling link") << "dangling" << ELOOP << false;
        QTest::newRow("folder in the way") << "folder" << EISDIR << false;
        QTest::newRow("folder missing") << "missing-folder" << ENOENT << false;
        // A new file only: whatever has the name stays as it is.
        QTest::newRow("create: new file") << "none" << 0 << true;
        QTest::newRow("create: a file exists") << "file" << EEXIST << true;
        QTest::newRow("create: a link exists") << "link" << EEXIST << true;
        QTest::newRow("create: a dangling link exists") << "dangling" << EEXIST << true;
        QTest::newRow("create: a folder exists") << "folder" << EEXIST << true;
        QTest::newRow("create: folder missing") << "missing-folder" << ENOENT << true;
    }
    void writes() {
        QFETCH(QString, existing);
        QFETCH(int, error);
        QFETCH(bool, exclusive);
        TempFolder dir;
        QString target = dir.filePath("meeting.json");
        const QString elsewhere = dir.write("outside/real.json", "old");
        if (existing == u"file")
            dir.write("meeting.json", "old content that is longer");
        else if (existing == u"link")
            QVERIFY(QFile::link(elsewhere, target));
        else if (existing == u"dangling")
            QVERIFY(QFile::link(dir.filePath("outside/none.json"), target));
        else if (existing == u"folder")
            dir.mkdir("meeting.json/inside");
        else if (existing == u"missing-folder")
            target = dir.filePath("gone/meeting.json");
        const QStringList before = TempFolder::entries(dir.path());
        const QByteArray content = TempFolder::read(target);

        int thrown = 0;
        try {
            if (exclusive)
                AtomicFile::create(target, "{\"a\":1}");
            else
                AtomicFile::write(target, "{\"a\":1}");
        } catch (const SystemError &e) {
            thrown = e.code();
            QCOMPARE(e.path(), target);
        }
        QCOMPARE(thrown, error);
        if (error == 0) {
            QCOMPARE(TempFolder::read(target), QByteArray("{\"a\":1}"));
            QVERIFY(!QFileInfo(target).isSymLink());
        } else {
            QCOMPARE(TempFolder::entries(dir.path()), before); // no temporary file left
            QCOMPARE(TempFolder::read(target), content);
        }
        QCOMPARE(TempFolder::read(elsewhere), QByteArray("old"));
        QCOMPARE(TempFolder::entries(dir.filePath("outside")), QStringList{"real.json"});
    }

    // A target name up to the system's limit of 255 bytes is written even though the temporary
    // name beside it must be shorter.
    void longNames_data() {
        QTest::addColumn<QString>("name");
        const QString zhe(1, QChar(0x0416)); // two bytes in UTF-8
        QTest::newRow("255 Latin letters") << QString(255, u'x');
        QTest::newRow("Cyrillic, 255 bytes") << zhe.repeated(127) + u'x';
        QTest::newRow("cut inside a letter") << QStringLiteral("xx") + zhe.repeated(126) + u'x';
        QTest::newRow("just fits as it is") << zhe.repeated(123) + u'x';
    }
    void longNames() {
        QFETCH(QString, name);
        QVERIFY(QFile::encodeName(name).size() <= 255);
        TempFolder dir;
        const QString target = dir.filePath(name);
        AtomicFile::write(target, "text");
        QCOMPARE(TempFolder::read(target), QByteArray("text"));
        QCOMPARE(TempFolder::entries(dir.path()), QStringList{name});
    }
};

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "tst_atomicfile.moc"
