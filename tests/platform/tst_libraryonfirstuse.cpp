/*
 * Checks libraries that are opened when first needed: a missing library or function must give an
 * InstallationError with a readable message, and a present one must work. Made-up names and the
 * math library stand for the cases in this process, with a log catcher counting the warnings. The
 * cases that break libcrypto run the same test again in a child process, told by an environment
 * variable which file to open instead. The last test uses the real libcrypto in the parent, which
 * the replacements in the children do not touch.
 */
#include "OwnProcess.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "Thrown.h"
#include "platform/InstallationError.h"
#include "platform/LibraryOnFirstUse.h"
#include "platform/RsaSignature.h"
#include "platform/SecureRandom.h"
#include "platform/Sha256Digest.h"

#include <QtTest>

#include <cmath>

namespace {

// In order: the file to open, the package to install, and what does not work without it. All three
// appear in the expected messages below.
const LibraryOnFirstUse::Library missing{"libcrm-missing.so.7", "crm-missing",
                                         "проверка недоступна"};
// A library that is there, for looking up both a function it has and one it lacks.
const LibraryOnFirstUse::Library mathLibrary{"libm.so.6", "libc6", "проверка недоступна"};

// The warnings of the logging category of libraries, while it lives.
class LibraryLog {
public:
    // Qt takes a plain function as handler, so the lines are kept in a static list. Clearing it
    // starts each log afresh, and two logs must not live at once, as they would share the list.
    LibraryLog() {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LibraryLog::take);
    }
    // Puts back the handler found at construction, so later messages reach the test output again.
    ~LibraryLog() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return s_lines; }

private:
    static void take(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        // Other messages are dropped while the log lives; they are not passed on to the previous
        // handler.
        if (type == QtWarningMsg && qstrcmp(context.category, "corvane.libraries") == 0)
            s_lines.append(text);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

const QString cryptoMissing =
    QStringLiteral("Не найдена системная библиотека libcrypto.so.3: вход в систему и проверка "
                   "обновлений недоступны. Установите пакет libssl3.");
// libcrypto's first function in the list of CryptoLibrary.cpp.
const QString cryptoWithoutFunctions = QStringLiteral(
    "В системной библиотеке libcrypto.so.3 нет функции ERR_clear_error: библиотека повреждена или "
    "другой версии, вход в систему и проверка обновлений недоступны. Переустановите пакет "
    "libssl3.");

} // namespace

class LibraryOnFirstUseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // A library or a function that is not there fails with a message that names it and the
    // package to install, every time it is asked for, and goes to the log; nothing aborts.
    void missingPartsFailWithAMessage_data() {
        QTest::addColumn<bool>("libraryMissing");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("library")
            << true
            << "Не найдена системная библиотека libcrm-missing.so.7: проверка недоступна. "
               "Установите пакет crm-missing."
            << "Cannot open libcrm-missing.so.7: libcrm-missing.so.7: cannot open shared object "
               "file: No such file or directory";
        // The expected log line ends after the colon because what follows is the loader's own
        // wording; the test compares the start only.
        QTest::newRow("function")
            << false
            << "В системной библиотеке libm.so.6 нет функции crm_missing_function: библиотека "
               "повреждена или другой версии, проверка недоступна. Переустановите пакет libc6."
            << "Cannot find crm_missing_function in libm.so.6: ";
    }
    void missingPartsFailWithAMessage() {
        QFETCH(bool, libraryMissing);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        const LibraryLog log;
        // The second attempt shows that a failure is not remembered as a success and gives the
        // same message again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto error = thrown<InstallationError>([&] {
                // Opening and lookup are both inside the call, so the test does not depend on
                // which of the two throws.
                const LibraryOnFirstUse library(libraryMissing ? missing : mathLibrary);
                library.function<void (*)()>("crm_missing_function");
            });
            QVERIFY(error);
            QCOMPARE(error->localizedDescription(), text);
        }
        // One warning for each of the two attempts: the second failure is logged too.
        QCOMPARE(log.lines().size(), 2);
        QVERIFY2(log.lines().first().startsWith(logged), qPrintable(log.lines().first()));
    }

    void presentFunctionIsFound() {
        const LibraryOnFirstUse library(mathLibrary);
        const auto cosine = library.function<double (*)(double)>("cos");
        QCOMPARE(cosine(0.0), 1.0);
    }

    void replacementIsOpenedInstead() {
        // The replacement has to be set before the library is opened. The replaced name is used by
        // this test alone, so it does not affect the others.
        LibraryOnFirstUse::replaceForTesting("libcrm-replaced.so.1", "libm.so.6");
        const LibraryOnFirstUse library({"libcrm-replaced.so.1", "crm", "проверка недоступна"});
        QCOMPARE(library.function<double (*)(double)>("cos")(0.0), 1.0);
    }

    // Each use of libcrypto without it, or with one that lacks its functions, fails with the
    // message of a broken installation, and again at the next try. libcrypto is opened once per
    // process, so each case runs in a process of its own.
    void cryptoFailsWithoutLibcrypto_data() {
        QTest::addColumn<QString>("file"); // what libcrypto.so.3 is opened from
        QTest::addColumn<QString>("text");
        // Nothing creates this file in the temporary folder, so opening it fails as it would for a
        // library not installed.
        QTest::newRow("no libcrypto") << "missing/libcrypto.so.3" << cryptoMissing;
        // The math library opens well but has none of libcrypto's functions, so the failure comes
        // at the first lookup.
        QTest::newRow("libcrypto without its functions") << "libm.so.6" << cryptoWithoutFunctions;
    }
    void cryptoFailsWithoutLibcrypto() {
        QFETCH(QString, file);
        QFETCH(QString, text);
        // Set only in the child, which runs the checks. In the parent the variable is empty and
        // the test goes on to start the child.
        if (const QByteArray replacement = qgetenv("CRM_TEST_LIBCRYPTO"); !replacement.isEmpty()) {
            // Must come before the first use of libcrypto in this process, as a library already
            // open would not be replaced.
            LibraryOnFirstUse::replaceForTesting("libcrypto.so.3", replacement.constData());
            for (int attempt = 0; attempt < 2; ++attempt) {
                // Three separate users of libcrypto are tried in each round, so none of them may
                // depend on another having reported the failure first.
                const auto random = thrown<InstallationError>([] { SecureRandom::bytes(32); });
                QVERIFY(random);
                QCOMPARE(random->localizedDescription(), text);
                const auto digest = thrown<InstallationError>([] { Sha256Digest digest; });
                QVERIFY(digest);
                QCOMPARE(digest->localizedDescription(), text);
                const auto signature =
                    thrown<InstallationError>([] { RsaSignature::verify("key", "text", "sig"); });
                QVERIFY(signature);
                QCOMPARE(signature->localizedDescription(), text);
            }
            // Without this return the child would start a child of its own.
            return;
        }
        TempFolder folder;
        // A name with a slash becomes a path in the temporary folder; a bare name such as
        // libm.so.6 is left for the loader to search.
        const QString path = file.contains(u'/') ? folder.filePath(file) : file;
        const OwnProcess child = OwnProcess::run(QStringLiteral("CRM_TEST_LIBCRYPTO"), path);
        CRM_VERIFY_PASSED(child);
    }

    // The functions with libcrypto: what the program's sign-in and update rely on.
    void cryptoWorks() {
        const std::optional<QByteArray> first = SecureRandom::bytes(32);
        const std::optional<QByteArray> second = SecureRandom::bytes(32);
        QVERIFY(first && second);
        QCOMPARE(first->size(), 32);
        // Two runs of 32 random bytes are equal by chance once in 2^256, so equality means the
        // generator repeats itself.
        QVERIFY(*first != *second);

        // Fed in two pieces, the digest must equal the well-known SHA-256 of "abc", which shows
        // that state carries over between calls.
        Sha256Digest digest;
        QVERIFY(digest.add("ab", 2));
        QVERIFY(digest.add("c", 1));
        QCOMPARE(digest.result()->toHex(),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

        // With libcrypto present, a bad key is an outcome to return, not an exception as for a
        // broken installation.
        QCOMPARE(RsaSignature::verify("not a key", "text", "signature"),
                 RsaSignature::Outcome::unreadableKey);
    }
};

QTEST_GUILESS_MAIN(LibraryOnFirstUseTest)
#include "tst_libraryonfirstuse.moc"
