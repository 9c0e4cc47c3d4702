/*
 * Drives the update dialog against a local HTTPS server whose replies each test scripts: the
 * dialog fetches a signed manifest, offers a newer version, downloads the package and passes its
 * path to an opener. The opener here only records the path and gives a prepared answer, so no
 * installer starts. Replies and the installed version must be set before open(), because the check
 * begins with the dialog; the tests then wait until working() is false and compare the texts and
 * buttons. The cases without a system library or the transport module run again in a child
 * process, since such a library is loaded once per process.
 */
#include "../update/UpdateFixtures.h"
#include "OwnProcess.h"
#include "PatientWaits.h"
#include "ScriptedHttpsServer.h"
#include "TempFolder.h"
#include "TestBundle.h"
#include "TestEnvironment.h"

#include "ui/update/CRMUpdateView.h"

#include "platform/LibraryOnFirstUse.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using Reply = ScriptedHttpsServer::Reply;
using namespace UpdateFixtures;

// Lets a Reply be a column of test data, to be read back with QFETCH.
Q_DECLARE_METATYPE(ScriptedHttpsServer::Reply)

namespace {

// These texts are written out here and not taken from the view, so a changed wording in the
// program makes the tests fail.
const QString checking = QStringLiteral("Проверяю наличие обновлений…");
const QString networkText = QStringLiteral("Не удалось получить обновление с сервера CRM.");
const QString metadataText = QStringLiteral("Сервер вернул некорректные сведения об обновлении.");
const QString signatureText = QStringLiteral("Не удалось подтвердить подпись обновления.");
const QString packageText =
    QStringLiteral("Установщик не прошёл проверку размера или контрольной суммы.");
const QString installerText = QStringLiteral("Не удалось открыть установщик пакетов.");
const QString libcryptoMissing =
    QStringLiteral("Не найдена системная библиотека libcrypto.so.3: вход в систему и проверка "
                   "обновлений недоступны. Установите пакет libssl3.");

// 1.5 MB, so the offer shows a size in megabytes.
const QByteArray package =
    QByteArray("Corvane CRM 1.5.0 package\n").repeated(57693).leftJustified(1500000, '.');

// The dialog as the user sees it: the texts of its visible parts.
struct Look {
    QString status;
    bool spinner = false;
    QStringList buttons; // visible ones, left to right

    // Finds the parts by object name and uses them without a null check, so the view must keep the
    // names "status", "spinner", "close" and "install". Spinner and buttons count only when
    // visible, so after the dialog has closed they all read as absent.
    static Look of(const CRMUpdateView &view) {
        Look look;
        look.status = view.findChild<QLabel *>(QStringLiteral("status"))->text();
        look.spinner = view.findChild<QProgressBar *>(QStringLiteral("spinner"))->isVisible();
        // The order of the result comes from this list, so the expected lists name the closing
        // button first.
        for (const char *name : {"close", "install"}) {
            auto *button = view.findChild<QPushButton *>(QString::fromLatin1(name));
            if (button->isVisible())
                look.buttons << button->text();
        }
        return look;
    }
};

} // namespace

class CRMUpdateViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        qRegisterMetaType<ScriptedHttpsServer::Reply>();
        // A failure here stops the whole run, as every test needs the server.
        QVERIFY(m_server.isListening());
    }

    void init() {
        m_bundle = std::make_unique<TestBundle>();
        m_tempDir = std::make_unique<TemporaryDirectory>();
        // Downloads are expected inside this folder; the install tests look here for the package
        // or for leftovers.
        m_temp = m_tempDir->path();
        // The dialog reads the key for checking signatures from the bundle, so it has to be there
        // before open(). keyResourceProblems() removes or replaces it.
        QFile key(m_bundle->resourceDir() + QStringLiteral("/update-public-key.der"));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(TestSigningKey::shared().publicKey());
        key.close();
        // The version belongs to the whole process and checkOutcome() changes it, so it is set
        // again for each test.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4.0"));
        m_opened.clear();
        m_openerAnswer = true;
        // Every test scripts its own server; start from a server that knows nothing.
        m_prefix = QStringLiteral("/t%1/").arg(++m_round);
        m_server.setReply(m_prefix + QStringLiteral("release.json"), Reply::json({}, 404));
    }

    void cleanup() {
        // The view goes first, because it may still be working with files in the other two.
        m_view.reset();
        m_tempDir.reset();
        m_bundle.reset();
    }

    void opensInTheCheckingState() {
        // A reply that never completes holds the dialog in its checking state for as long as the
        // test looks at it.
        m_server.setReply(release(), Reply::stall());
        auto &view = open();
        // Waits until the request has reached the server, so that Escape interrupts a check that
        // is really under way.
        CRM_TRY_VERIFY(!m_server.requests(release()).isEmpty());
        const Look look = Look::of(view);
        QCOMPARE(look.status, checking);
        QVERIFY(look.spinner);
        QCOMPARE(look.buttons, QStringList{QStringLiteral("Отмена")});
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("title"))->text(),
                 QStringLiteral("Обновление Corvane CRM"));
        QCOMPARE(view.width(), 440);

        // Escape closes at once; the stalled check is stopped rather than left to time out.
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.isVisible());
        QCOMPARE(view.result(), int(QDialog::Rejected));
        // The window is gone at once, but the work behind it ends a little later, hence the wait.
        CRM_TRY_VERIFY(!view.working());
    }

    void checkOutcome_data() {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("buttons");

        const QStringList close{QStringLiteral("Закрыть")};
        const QStringList offer{QStringLiteral("Закрыть"), QStringLiteral("Скачать и установить")};
        QTest::newRow("newer release")
            << "1.4.0" << Reply::json(signedManifest(payloadFor("1.5.0", package)))
            << "Доступна версия 1.5.0 (1,5 МБ)." << offer;
        QTest::newRow("same version")
            << "1.4.0" << Reply::json(signedManifest(payloadFor("1.4.0", package)))
            << "Установлена актуальная версия 1.4.0." << close;
        // With no installed version to compare with, 1.5.0 is not offered, and the text has
        // nothing before its full stop.
        QTest::newRow("no installed version")
            << "" << Reply::json(signedManifest(payloadFor("1.5.0", package)))
            << "Установлена актуальная версия ." << close;
        // The body is the same good manifest as in the first row; the status 500 alone makes it a
        // failure.
        QTest::newRow("server error")
            << "1.4.0" << Reply::json(signedManifest(payloadFor("1.5.0", package)), 500)
            << networkText << close;
        // Signed properly but with contents that do not pass, so the text speaks of the metadata
        // and not of the signature.
        QTest::newRow("invalid payload")
            << "1.4.0" << Reply::json(signedManifest(payload("1.5", "10", sha256Hex("x"))))
            << metadataText << close;
        // The reverse of the row above: good contents under a signature that does not fit.
        QTest::newRow("bad signature")
            << "1.4.0" << Reply::json(envelope(payloadFor("1.5.0", package).toBase64(), "AAAA"))
            << signatureText << close;
        // A body that is not JSON counts as a failure to get the update, not as wrong metadata.
        QTest::newRow("not JSON") << "1.4.0" << Reply::json("<html></html>") << networkText
                                  << close;
    }

    void checkOutcome() {
        QFETCH(QString, installed);
        QFETCH(Reply, reply);
        QFETCH(QString, status);
        QFETCH(QStringList, buttons);
        QCoreApplication::setApplicationVersion(installed);
        m_server.setReply(release(), reply);
        auto &view = open();
        CRM_TRY_VERIFY(!view.working());
        const Look look = Look::of(view);
        QCOMPARE(look.status, status);
        QVERIFY(!look.spinner);
        QCOMPARE(look.buttons, buttons);
        // Two buttons mean that an update is offered, and only then may the view hold a release.
        QCOMPARE(bool(view.release()), buttons.size() == 2);
        QVERIFY(view.isVisible());

        // Return downloads only what is offered and never closes the dialog.
        QTest::keyClick(&view, Qt::Key_Return);
        QVERIFY(view.isVisible());
        // In the offering row Return starts the download, so both values turn true at once; in the
        // others they stay false. No reply is scripted for the package, as only the start matters
        // here, and cleanup() destroys the view while it works.
        QCOMPARE(view.downloadRequested(), buttons.size() == 2);
        QCOMPARE(view.working(), buttons.size() == 2);
    }

    // An installation without libcrypto: the check says so instead of blaming the server.
    // libcrypto is opened once per process, so the check runs in a process of its own.
    void checkWithoutLibcrypto() {
        // The variable is set only in the child, where it carries the path to load in place of the
        // library. The parent skips this branch and starts the child below.
        if (const QByteArray file = qgetenv("CRM_TEST_LIBCRYPTO"); !file.isEmpty()) {
            LibraryOnFirstUse::replaceForTesting("libcrypto.so.3", file.constData());
            // A good manifest is ready on the server, so the text can only come from the library.
            m_server.setReply(release(), Reply::json(signedManifest(payloadFor("1.5.0", package))));
            auto &view = open();
            CRM_TRY_VERIFY(!view.working());
            QCOMPARE(Look::of(view).status, libcryptoMissing);
            QCOMPARE(Look::of(view).buttons, QStringList{QStringLiteral("Закрыть")});
            return;
        }
        TempFolder folder;
        // Nothing is ever created at this path, so loading the library from it fails.
        const OwnProcess child = OwnProcess::run(QStringLiteral("CRM_TEST_LIBCRYPTO"),
                                                 folder.filePath(QStringLiteral("libcrypto.so.3")));
        CRM_VERIFY_PASSED(child);
    }

    // A system without libssl, for the whole process: Qt's TLS cannot start, and the check names
    // the library and its package instead of blaming the server. (This test links libcrypto.)
    void checkWithoutLibssl() {
        if (qEnvironmentVariableIsSet("CRM_TEST_WITHOUT_LIBSSL")) {
            // The manifest is good here too, and the empty request list checked below shows that
            // the dialog gave up before any request was made.
            m_server.setReply(release(), Reply::json(signedManifest(payloadFor("1.5.0", package))));
            auto &view = open();
            CRM_TRY_VERIFY(!view.working());
            QCOMPARE(Look::of(view).status,
                     QStringLiteral("Не найдена системная библиотека libssl.so.3: вход в систему и "
                                    "проверка обновлений недоступны. Установите пакет libssl3."));
            QCOMPARE(Look::of(view).buttons, QStringList{QStringLiteral("Закрыть")});
            QVERIFY(m_server.requests(release()).isEmpty());
            return;
        }
        // The library is hidden from the child from its start, unlike libcrypto above, which the
        // child replaces itself.
        const OwnProcess child =
            OwnProcess::run(QStringLiteral("CRM_TEST_WITHOUT_LIBSSL"), QStringLiteral("1"),
                            OwnProcess::hidingLibraries({QStringLiteral("libssl.so")}));
        CRM_VERIFY_PASSED(child);
    }

    void keyResourceProblems_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("asked");
        // Without a key no manifest could be verified, so the server is not even asked. A file
        // that is present but is no key is noticed only after the request.
        QTest::newRow("missing") << false << QByteArray() << false;
        QTest::newRow("not a key") << true << QByteArray("-----BEGIN NOTHING-----") << true;
    }

    void keyResourceProblems() {
        QFETCH(bool, present);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, asked);
        const QString keyPath = m_bundle->resourceDir() + QStringLiteral("/update-public-key.der");
        // init() has put a good key here; the check on the result makes sure that it is really
        // gone.
        QVERIFY(QFile::remove(keyPath));
        if (present) {
            QFile key(keyPath);
            QVERIFY(key.open(QIODevice::WriteOnly));
            // The file is closed at the end of this block, so the bytes are on disk before the
            // dialog opens.
            key.write(bytes);
        }
        m_server.setReply(release(), Reply::json(signedManifest(payloadFor("1.5.0", package))));
        auto &view = open();
        // Even the key's presence is looked up in the background: the window opens checking.
        QCOMPARE(Look::of(view).status, checking);
        CRM_TRY_VERIFY(!view.working());
        // Both problems end in the text about the signature: without a usable key it cannot be
        // confirmed.
        QCOMPARE(Look::of(view).status, signatureText);
        QCOMPARE(Look::of(view).buttons, QStringList{QStringLiteral("Закрыть")});
        QCOMPARE(m_server.requests(release()).isEmpty(), !asked);
    }

    void installHandsThePackageOn() {
        auto &view = offer(Reply::withBody(200, package, "application/octet-stream"));
        QTest::keyClick(&view, Qt::Key_Return);
        QVERIFY(view.downloadRequested());
        QCOMPARE(Look::of(view).status, QStringLiteral("Скачиваю и проверяю установщик…"));
        QCOMPARE(Look::of(view).buttons, QStringList{QStringLiteral("Отмена")});
        // After a successful hand-over the dialog closes by itself, as accepted.
        CRM_TRY_VERIFY(!view.isVisible());
        QCOMPARE(view.result(), int(QDialog::Accepted));
        QCOMPARE(m_opened.size(), 1);
        // The package stays in its private folder for the installer.
        const QString path = m_opened.first();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Corvane-CRM-1.5.0-linux.deb"));
        // For "<temp>/CorvaneCRM-x/package.deb" the absolute path is "<temp>/CorvaneCRM-x".
        // Sections 0 to -2 leave "<temp>" and section -1 leaves "CorvaneCRM-x", so the package
        // lies exactly one folder below the temporary one.
        QCOMPARE(QFileInfo(path).absolutePath().section(u'/', 0, -2), m_temp);
        QVERIFY(QFileInfo(path).absolutePath().section(u'/', -1).startsWith(
            QStringLiteral("CorvaneCRM-")));
        QCOMPARE(TempFolder::read(path), package);
    }

    void installFailure_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("openerAnswer");
        QTest::addColumn<QString>("status");
        QByteArray tampered = package;
        // One byte is changed and the length stays the same, so a comparison of sizes would let it
        // pass and the checksum has to catch it.
        tampered[10] = '#';
        QTest::newRow("digest differs")
            << Reply::withBody(200, tampered, "application/octet-stream") << true << packageText;
        QTest::newRow("server error")
            << Reply::withBody(500, "no", "text/plain") << true << networkText;
        // The download is good here; it is the opener that answers false.
        QTest::newRow("installer refuses")
            << Reply::withBody(200, package, "application/octet-stream") << false << installerText;
    }

    // A failed install shows its text, leaves no package behind and may be tried again.
    void installFailure() {
        QFETCH(Reply, reply);
        QFETCH(bool, openerAnswer);
        QFETCH(QString, status);
        // The opener reads this member when it is called, so setting it before the click is
        // enough.
        m_openerAnswer = openerAnswer;
        auto &view = offer(reply);
        view.findChild<QPushButton *>(QStringLiteral("install"))->click();
        QVERIFY(view.working());
        CRM_TRY_VERIFY(!view.working());
        const Look look = Look::of(view);
        QCOMPARE(look.status, status);
        QCOMPARE(look.buttons,
                 (QStringList{QStringLiteral("Закрыть"), QStringLiteral("Скачать и установить")}));
        // The request must be cleared after a failure, or the dialog would go on claiming a
        // download that has ended.
        QVERIFY(!view.downloadRequested());
        QVERIFY(view.isVisible());
        // Covers the refused installer as well: a package that was downloaded in full must be
        // removed when it cannot be opened.
        QCOMPARE(TempFolder::entries(m_temp), QStringList());

        // Counted before the second try, so the last check shows that it asks the server exactly
        // once more and does not reuse the first answer.
        const qsizetype before = m_server.requests(packageAt("1.5.0")).size();
        QTest::keyClick(&view, Qt::Key_Return);
        QVERIFY(view.working());
        CRM_TRY_VERIFY(!view.working());
        QCOMPARE(m_server.requests(packageAt("1.5.0")).size(), before + 1);
    }

    void escapeDuringDownload() {
        auto &view =
            offer(Reply::withBody(200, package, "application/octet-stream").stallAfter(70000));
        QTest::keyClick(&view, Qt::Key_Return);
        CRM_TRY_VERIFY(!m_server.requests(packageAt("1.5.0")).isEmpty());
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.isVisible());
        QCOMPARE(view.result(), int(QDialog::Rejected));
        // The folder may be checked only after the work has stopped, since until then a partial
        // file may still be there.
        CRM_TRY_VERIFY(!view.working());
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(TempFolder::entries(m_temp), QStringList());
    }

    // An installation without the transport module: the check names the broken installation,
    // never the server. The module is opened once per process, so the check runs in a process
    // of its own: this test program, asked for this test alone.
    void withoutTheTransportModule() {
        if (qEnvironmentVariableIsSet("CRM_TEST_WITHOUT_TRANSPORT")) {
            const QString module = m_bundle->libexecDir() + QStringLiteral("/https-transport.so");
            // Removed only from the bundle that init() made for this run, so other tests keep
            // their module.
            QVERIFY(QFile::remove(module));
            m_server.setReply(release(), Reply::json(signedManifest(payloadFor("1.5.0", package))));
            auto &view = open();
            CRM_TRY_VERIFY(!view.working());
            // The text contains the full path of the module, so it is put together from this run's
            // bundle folder.
            QCOMPARE(Look::of(view).status,
                     QStringLiteral("Установка программы повреждена: нет файла «") + module +
                         QStringLiteral("». Переустановите программу."));
            QCOMPARE(Look::of(view).buttons, QStringList{QStringLiteral("Закрыть")});
            QVERIFY(m_server.requests(release()).isEmpty());
            return;
        }
        const OwnProcess child =
            OwnProcess::run(QStringLiteral("CRM_TEST_WITHOUT_TRANSPORT"), QStringLiteral("1"));
        CRM_VERIFY_PASSED(child);
    }

private:
    // Path of the manifest under this test's prefix; the same prefix is in the address given to
    // the view.
    QString release() const { return m_prefix + QStringLiteral("release.json"); }
    // arg() fills both places with the version: in round 7, "1.5.0" gives
    // "/t7/releases/1.5.0/Corvane-CRM-1.5.0-linux.deb". It applies to the literal alone and leaves
    // the prefix untouched.
    QString packageAt(const QByteArray &version) const {
        return m_prefix + QStringLiteral("releases/%1/Corvane-CRM-%1-linux.deb")
                              .arg(QString::fromLatin1(version));
    }

    // Creates the dialog and starts its check at once. The returned reference is valid until
    // cleanup() or the next open(), since m_view owns the dialog. The opener notes the path and
    // returns m_openerAnswer as it stands at the time of the call.
    CRMUpdateView &open() {
        m_view = std::make_unique<CRMUpdateView>(
            CRMUpdate::Server{m_server.url(m_prefix), ScriptedHttpsServer::authorities()},
            [this](const QString &path) {
                m_opened << path;
                return m_openerAnswer;
            });
        m_view->open();
        return *m_view;
    }

    // A dialog offering 1.5.0, whose package the server answers with `packageReply`.
    CRMUpdateView &offer(const Reply &packageReply) {
        m_server.setReply(release(), Reply::json(signedManifest(payloadFor("1.5.0", package))));
        m_server.setReply(packageAt("1.5.0"), packageReply);
        auto &view = open();
        // The test macros leave the function with a plain return, which does not compile in a
        // function that returns a reference, so each sits in a lambda of its own. A failure is
        // still recorded, but offer() carries on and returns the view.
        [&] { CRM_TRY_VERIFY(!view.working()); }();
        [&] { QVERIFY(view.release()); }();
        return view;
    }

    // One server for all tests; the prefixes keep their replies and requests apart.
    ScriptedHttpsServer m_server;
    std::unique_ptr<TestBundle> m_bundle;
    std::unique_ptr<TemporaryDirectory> m_tempDir;
    std::unique_ptr<CRMUpdateView> m_view;
    QString m_temp;
    QString m_prefix;
    // Counts calls of init(), and these include one for each data row, so rows get separate
    // prefixes too.
    int m_round = 0;
    // The paths given to the opener, in order; empty means that no installer was asked for.
    QStringList m_opened;
    bool m_openerAnswer = true;
};

QTEST_MAIN(CRMUpdateViewTest)
#include "tst_crmupdateview.moc"
