/*
 * Exercises the update client against a scripted HTTPS server: reading version numbers, checking
 * signed release descriptions, asking for a newer release, downloading its package, checking the
 * package and cancelling. Most tests are tables whose rows pair one input with one expected word,
 * and a helper turns the way a call ended, by return or by exception, into that word. Descriptions
 * are signed with a key made for the run, so a row can break one property while the signature
 * still holds. The server and its replies outlive single rows, so a test sets the replies it
 * depends on before calling the client. The temporary directory is replaced for every row, which
 * lets the download tests check exactly what was left behind.
 */
#include "EnumName.h"
#include "PatientWaits.h"
#include "ScriptedHttpsServer.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "UpdateFixtures.h"

#include "net/CancellationError.h"
#include "net/HttpsClient.h"
#include "platform/JsonDecodingError.h"
#include "platform/LocalizedError.h"
#include "update/CRMUpdate.h"
#include "update/UpdateCancellation.h"

#include <QRegularExpression>
#include <QtConcurrent>
#include <QtTest>

#include <sys/stat.h>

using Reply = ScriptedHttpsServer::Reply;
using namespace UpdateFixtures;

// QFETCH carries the reply through QVariant, so the type must be known to the meta-type system.
// The macro has to stand at global scope, ahead of the first addColumn<Reply>.
Q_DECLARE_METATYPE(ScriptedHttpsServer::Reply)

namespace {

// How a call ended, in words the tables can name.
template <typename Call>
QString outcome(Call call) {
    // An exception of a type not caught below leaves this function and is not turned into a word,
    // so a new error type in the client needs its own handler here before a table can expect it.
    try {
        call();
        return QStringLiteral("ok");
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const CRMUpdate::Failure &failure) {
        // Both Failure types are reported by the name of their kind alone, so a table names
        // "signature" or "bodyTooLarge" without saying which class threw it. Renaming an
        // enumerator changes the words the tables must use.
        return enumName(failure.kind());
    } catch (const JsonDecodingError &) {
        return QStringLiteral("decoding");
    } catch (const HttpsClient::Failure &failure) {
        return enumName(failure.kind());
    } catch (const SystemError &) {
        return QStringLiteral("system");
    }
    return QStringLiteral("unknown");
}

// `manifest` grown to exactly `size` bytes by a member the client ignores.
QByteArray padded(const QByteArray &manifest, qsizetype size) {
    // These are the 10 bytes that the added member costs besides its filling, the closing brace
    // included. The brace of the manifest is cut off and written again at the end, so the filling
    // is size - (manifest size - 1) - 10 bytes. The requested size must therefore be at least 9
    // bytes above that of the manifest.
    const QByteArray frame = ",\"pad\":\"\"}";
    QByteArray body = manifest.chopped(1);
    return body + ",\"pad\":\"" + QByteArray(size - body.size() - frame.size(), 'a') + "\"}";
}

// The line is 36 bytes long, so the package is 108,000 bytes: large enough for the download rows
// to cut, stall or alter it part of the way through.
const QByteArray package = QByteArray("Debian package of Corvane CRM 1.4.0\n").repeated(3000);

} // namespace

// Qt Test runs init and cleanup around every row of a table, not just around every test function,
// while the members built with the object stay for the whole run.
class CRMUpdateTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        // Registered before the first table with a Reply column is built. The shared signing key
        // is also made here, so that its generation does not fall into the time of a single test.
        qRegisterMetaType<ScriptedHttpsServer::Reply>();
        QVERIFY(m_server.isListening());
        (void)TestSigningKey::shared();
    }

    // The environment variable is changed for the whole process, so threads started by a test see
    // the same directory.
    void init() {
        m_tempDir = std::make_unique<TemporaryDirectory>();
        m_temp = m_tempDir->path();
    }

    // Must run before the next init. Otherwise the new object would be built first, and the old
    // one, destroyed by the assignment, would then put back its saved TMPDIR and point the client
    // away from m_temp.
    void cleanup() { m_tempDir.reset(); }

    // Only the shape of the built-in address is checked and nothing is sent to it. The host may be
    // any non-empty name, so changing it does not break this test.
    void baseAddressIsHttpsUnderUpdates() {
        const QUrl base = CRMUpdate::baseURL();
        QCOMPARE(base.scheme(), QStringLiteral("https"));
        QVERIFY(base.path().endsWith(QStringLiteral("/updates/")));
        QVERIFY(!base.host().isEmpty());
    }

    void versionParts_data() {
        QTest::addColumn<QString>("text");
        // An empty list means that the text must be refused.
        QTest::addColumn<QList<int>>("parts");
        QTest::newRow("plain") << "1.2.3" << QList<int>{1, 2, 3};
        QTest::newRow("zeros") << "0.0.0" << QList<int>{0, 0, 0};
        // 65535 is the largest value a piece may have; the row with 65536 below is the first value
        // beyond it.
        QTest::newRow("largest") << "65535.65535.65535" << QList<int>{65535, 65535, 65535};
        QTest::newRow("leading zero") << "01.2.3" << QList<int>{};
        QTest::newRow("plus sign") << "+1.2.3" << QList<int>{};
        // Its value would be 0 and so within range. Such rows demand a check of the characters,
        // not only of the number they convert to.
        QTest::newRow("minus zero") << "-0.2.3" << QList<int>{};
        QTest::newRow("two pieces") << "1.2" << QList<int>{};
        QTest::newRow("four pieces") << "1.2.3.4" << QList<int>{};
        QTest::newRow("too large") << "1.2.65536" << QList<int>{};
        // Twenty nines do not fit in 64 bits either, so a conversion that overflows must count as
        // a refusal and not wrap round into the range.
        QTest::newRow("overflow") << "1.2.99999999999999999999" << QList<int>{};
        QTest::newRow("letter") << "1.2.x" << QList<int>{};
        QTest::newRow("empty piece") << "1..3" << QList<int>{};
        QTest::newRow("empty") << "" << QList<int>{};
        // Surrounding space is not trimmed away.
        QTest::newRow("space") << "1.2.3 " << QList<int>{};
    }

    void versionParts() {
        QFETCH(QString, text);
        QFETCH(QList<int>, parts);
        const auto result = CRMUpdate::versionParts(text);
        if (parts.isEmpty()) {
            QVERIFY(!result);
        } else {
            QVERIFY(result);
            // The extra parentheses keep the commas of the braced list from being taken as
            // separators of macro arguments.
            QCOMPARE((QList<int>{(*result)[0], (*result)[1], (*result)[2]}), parts);
        }
    }

    void verifyManifest_data() {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("expected");

        const QByteArray key = TestSigningKey::shared().publicKey();
        // The digest belongs to no package of 42 bytes. That does not matter here, because this
        // step sees only the description and can check no more than the form of the two values.
        const QByteArray digest = sha256Hex("x");
        // Signs whatever it is given, including malformed payloads. A row built with it gets past
        // the signature check, so its expected word tells about the content.
        auto valid = [&](const QByteArray &payloadBytes) { return signedManifest(payloadBytes); };

        QTest::newRow("valid") << valid(payload("1.4.0", "42", digest)) << key << "ok";
        // 2147483648 is 2^31 and still accepted; one byte more is refused in the next row. The
        // value does not fit in a signed 32-bit integer, so the size has to be held in a wider
        // type.
        QTest::newRow("largest size")
            << valid(payload("1.4.0", "2147483648", digest)) << key << "ok";
        QTest::newRow("size over 2^31")
            << valid(payload("1.4.0", "2147483649", digest)) << key << "metadata";
        QTest::newRow("size zero") << valid(payload("1.4.0", "0", digest)) << key << "metadata";
        QTest::newRow("negative size")
            << valid(payload("1.4.0", "-1", digest)) << key << "metadata";
        QTest::newRow("format 2") << valid(payload("1.4.0", "42", digest, "2")) << key
                                  << "metadata";
        // Only lower-case digits are accepted, the form in which toHex writes them.
        QTest::newRow("digest in upper case")
            << valid(payload("1.4.0", "42", digest.toUpper())) << key << "metadata";
        QTest::newRow("digest too short")
            << valid(payload("1.4.0", "42", digest.chopped(1))) << key << "metadata";
        // Still 64 characters long, so the length check alone would let it pass.
        QTest::newRow("digest not hex")
            << valid(payload("1.4.0", "42", digest.chopped(1) + "g")) << key << "metadata";
        QTest::newRow("two-part version")
            << valid(payload("1.2", "42", digest)) << key << "metadata";
        QTest::newRow("leading zero version")
            << valid(payload("01.2.3", "42", digest)) << key << "metadata";

        // From here on the payload is a good one, and the rows break the signature or the key
        // instead.
        const QByteArray good = payload("1.4.0", "42", digest);
        const TestSigningKey &signer = TestSigningKey::shared();
        // The signature must cover the decoded payload bytes, not the Base64 text that carries
        // them.
        QTest::newRow("signed over the Base64 text")
            << envelope(good.toBase64(), signer.sign(good.toBase64()).toBase64()) << key
            << "signature";
        QTest::newRow("payload changed after signing")
            << envelope(payload("1.5.0", "42", digest).toBase64(), signer.sign(good).toBase64())
            << key << "signature";
        // A 2048-bit RSA signature has 256 bytes, so 255 are left. They are still proper Base64,
        // which is why the row ends in "signature" and not in "decoding".
        QTest::newRow("signature missing a byte")
            << envelope(good.toBase64(), signer.sign(good).chopped(1).toBase64()) << key
            << "signature";
        // A key that cannot be read, or is empty as in the next row, ends like a wrong signature.
        // No key never means no check.
        QTest::newRow("key not RSA") << valid(good) << QByteArray("not a key") << "signature";
        QTest::newRow("no key") << valid(good) << QByteArray() << "signature";

        QTest::newRow("signature member missing")
            << QByteArray("{\"payload\":\"" + good.toBase64() + "\"}") << key << "decoding";
        // Six characters, where padded Base64 comes in groups of four. The signature does match
        // the bytes "abcd", so it is not what is wrong with this row.
        QTest::newRow("payload without padding")
            << envelope("YWJjZA", signer.sign("abcd").toBase64()) << key << "decoding";
        // The whole length stays a multiple of four; only the place of the padding is wrong.
        QTest::newRow("padding inside the Base64")
            << envelope("YQ==" + good.toBase64(), signer.sign(good).toBase64()) << key
            << "decoding";
        // The inserted text is a backslash and an n, a JSON escape. The envelope therefore stays
        // valid JSON, and the line break appears only in the string read from it.
        QTest::newRow("line break in the Base64")
            << envelope(good.toBase64().insert(4, "\\n"), signer.sign(good).toBase64()) << key
            << "decoding";
        QTest::newRow("envelope not JSON") << QByteArray("<html>") << key << "decoding";
        // The signature is right, so the payload is reached and fails when it is parsed.
        QTest::newRow("payload not JSON") << valid("not json") << key << "decoding";
        // A description that offers a package for another platform only is an error in the data,
        // not a quiet "no update".
        QTest::newRow("package entry missing")
            << valid("{\"format\":1,\"version\":\"1.4.0\",\"macos\":{\"size\":42,\"sha256\":\"" +
                     digest + "\"}}")
            << key << "decoding";
        // A size of the wrong JSON type, or with a fraction as in the next row, ends in
        // "decoding". Whole numbers outside the range, such as 0 or -1, end in "metadata".
        QTest::newRow("size as text")
            << valid(payload("1.4.0", "\"42\"", digest)) << key << "decoding";
        QTest::newRow("fractional size")
            << valid(payload("1.4.0", "4.5", digest)) << key << "decoding";
    }

    void verifyManifest() {
        QFETCH(QByteArray, manifest);
        QFETCH(QByteArray, key);
        QFETCH(QString, expected);
        std::optional<CRMUpdate::Release> release;
        QCOMPARE(outcome([&] { release = CRMUpdate::verifyManifest(manifest, key); }), expected);
        // The release stays empty when the call throws, so the fields are compared only in the
        // rows that expect "ok". Those all carry version 1.4.0 and the digest of "x", whatever
        // their size.
        if (release) {
            QCOMPARE(release->format, 1);
            QCOMPARE(release->version, QStringLiteral("1.4.0"));
            QCOMPARE(release->linuxPackage.sha256, QString::fromLatin1(sha256Hex("x")));
            QCOMPARE(release->filename(), QStringLiteral("Corvane-CRM-1.4.0-linux.deb"));
        }
    }

    void wrongSigningKey() {
        // A second real key, of the same kind and length as the expected one. The manifest is thus
        // well formed and properly signed, just not by the key the client is given.
        const TestSigningKey other;
        const QByteArray manifest = signedManifest(payload("1.4.0", "42", sha256Hex("x")), other);
        QCOMPARE(outcome([&] {
                     CRMUpdate::verifyManifest(manifest, TestSigningKey::shared().publicKey());
                 }),
                 QStringLiteral("signature"));
    }

    void availableComparesVersions_data() {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QByteArray>("offered");
        QTest::addColumn<bool>("newer");
        // Compared as text, "1.10.0" would come before "1.9.9", because '1' sorts before '9'.
        // Compared as numbers, 10 is greater than 9.
        QTest::newRow("numeric, not text") << "1.9.9" << QByteArray("1.10.0") << true;
        QTest::newRow("older release") << "1.10.0" << QByteArray("1.9.9") << false;
        QTest::newRow("equal") << "1.4.0" << QByteArray("1.4.0") << false;
        QTest::newRow("patch newer") << "1.4.0" << QByteArray("1.4.1") << true;
        // Later parts count only when the earlier ones are equal: 1 is less than 2, so the 99s do
        // not matter.
        QTest::newRow("major decides") << "2.0.0" << QByteArray("1.99.99") << false;
        // An installed version that cannot be read gives no offer and no error, even against
        // 9.0.0.
        QTest::newRow("installed empty") << "" << QByteArray("9.0.0") << false;
        QTest::newRow("installed two parts") << "1.0" << QByteArray("9.0.0") << false;
    }

    void availableComparesVersions() {
        QFETCH(QString, installed);
        QFETCH(QByteArray, offered);
        QFETCH(bool, newer);
        m_server.setReply(QStringLiteral("/updates/release.json"),
                          Reply::json(signedManifest(payloadFor(offered, package))));
        std::optional<CRMUpdate::Release> release;
        QCOMPARE(outcome([&] {
                     release = CRMUpdate::available(installed, TestSigningKey::shared().publicKey(),
                                                    serverAt(m_server));
                 }),
                 QStringLiteral("ok"));
        // Having nothing newer is a normal result: the call ends in "ok" with an empty release.
        QCOMPARE(bool(release), newer);
        if (release)
            QCOMPARE(release->version, QString::fromLatin1(offered));
        // The description is fetched and verified even when nothing can be offered.
        const auto requests = m_server.requests(QStringLiteral("/updates/release.json"));
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.last().method, QByteArray("GET"));
        // The request must carry neither credentials nor cookies.
        QVERIFY(requests.last().header("Authorization").isEmpty());
        QVERIFY(requests.last().header("Cookie").isEmpty());
    }

    void availableFailures_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("expected");
        const QByteArray manifest = signedManifest(payloadFor("2.0.0", package));
        // The limit of 32768 bytes is inclusive. The filling stands in the envelope, outside the
        // signed payload, so the signature still holds and only the length differs from the next
        // row.
        QTest::newRow("exactly 32768 bytes") << Reply::json(padded(manifest, 32768)) << "ok";
        QTest::newRow("32769 bytes") << Reply::json(padded(manifest, 32769)) << "metadata";
        QTest::newRow("endless body") << Reply::json(manifest).streamEndlessly() << "metadata";
        // The body is a valid description of a newer release, so the status alone makes the call
        // fail.
        QTest::newRow("status 500") << Reply::json(manifest, 500) << "network";
        QTest::newRow("status 404") << Reply::json(manifest, 404) << "network";
        // The status decides before the body is read, whatever its size.
        const QByteArray page = QByteArray("<p>Нет такой страницы</p>\n").repeated(1000); // 42,000

        QTest::newRow("status 404, body over the cap")
            << Reply::withBody(404, page, "text/html") << "network";
        QTest::newRow("status 500, endless body")
            << Reply::withBody(500, page, "text/html").streamEndlessly() << "network";
        // The target holds a valid newer release. A client that followed the redirect would end in
        // "ok" instead of "network".
        QTest::newRow("redirect")
            << Reply::redirect(302, m_server.url(QStringLiteral("/moved/release.json")).toEncoded())
            << "network";
        QTest::newRow("connection lost") << Reply::json(manifest).closeAfter(100) << "transport";
        // The signature is proper Base64 but only four bytes long, so it gets through decoding and
        // fails when it is checked.
        QTest::newRow("bad signature")
            << Reply::json(
                   envelope(payloadFor("2.0.0", package).toBase64(), QByteArray("abcd").toBase64()))
            << "signature";
    }

    void availableFailures() {
        QFETCH(Reply, reply);
        QFETCH(QString, expected);
        m_server.setReply(QStringLiteral("/updates/release.json"), reply);
        m_server.setReply(QStringLiteral("/moved/release.json"),
                          Reply::json(signedManifest(payloadFor("2.0.0", package))));
        QCOMPARE(outcome([&] {
                     CRMUpdate::available(QStringLiteral("1.0.0"),
                                          TestSigningKey::shared().publicKey(), serverAt(m_server));
                 }),
                 expected);
        // A redirect must not merely fail: its target must never be asked.
        QVERIFY(m_server.requests(QStringLiteral("/moved/release.json")).isEmpty());
    }

    void untrustedServerIsRefused() {
        m_server.setReply(QStringLiteral("/updates/release.json"),
                          Reply::json(signedManifest(payloadFor("2.0.0", package))));
        // The system's store does not know the test authority.
        const CRMUpdate::Server server{m_server.url(QStringLiteral("/updates/")), std::nullopt};
        // The description is newer and properly signed, so the refusal can only come from the
        // server's certificate. A good signature does not make up for an untrusted connection.
        QCOMPARE(outcome([&] {
                     CRMUpdate::available(QStringLiteral("1.0.0"),
                                          TestSigningKey::shared().publicKey(), server);
                 }),
                 QStringLiteral("transport"));
    }

    void download_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("expected");
        const QByteArray type = "application/vnd.debian.binary-package";
        QTest::newRow("verified") << Reply::withBody(200, package, type) << "ok";
        // With no length announced, the client can find out the size only by counting what
        // arrives.
        QTest::newRow("without announced length") << [&] {
            Reply reply = Reply::withBody(200, package, type);
            reply.contentLength = false;
            return reply;
        }() << "ok";
        QTest::newRow("in small pieces")
            << Reply::withBody(200, package, type).paced(8192, std::chrono::milliseconds(0))
            << "ok";
        // Too few bytes show only once the body has ended, so the finished file fails the package
        // check. Too many, as in the next row, are noticed during the transfer and end in
        // "bodyTooLarge".
        QTest::newRow("one byte short")
            << Reply::withBody(200, package.chopped(1), type) << "package";
        QTest::newRow("one byte long")
            << Reply::withBody(200, package + 'x', type) << "bodyTooLarge";
        QTest::newRow("endless") << Reply::withBody(200, package, type).streamEndlessly()
                                 << "bodyTooLarge";
        // One byte is replaced and the length kept, so the size check passes and only the digest
        // can find the change.
        QByteArray tampered = package;
        tampered[1000] = '#';
        QTest::newRow("digest differs") << Reply::withBody(200, tampered, type) << "package";
        QTest::newRow("status 404") << Reply::withBody(404, package, type) << "network";
        // The body is twice the signed size, yet the status is what gets reported: it is judged
        // before the size limit.
        QTest::newRow("status 500, body longer than the package")
            << Reply::withBody(500, package + package, "text/html") << "network";
        // Announced longer than the signed size: stopped at once, not when the idle limit ends a
        // transfer that stalls.
        QTest::newRow("announced length over the size")
            << Reply::withBody(200, package + 'x', type).stallAfter(1000) << "bodyTooLarge";
        QTest::newRow("redirect") << Reply::redirect(
                                         302,
                                         m_server.url(QStringLiteral("/elsewhere.deb")).toEncoded())
                                  << "network";
        QTest::newRow("connection lost")
            << Reply::withBody(200, package, type).closeAfter(5000) << "transport";
    }

    void download() {
        QFETCH(Reply, reply);
        QFETCH(QString, expected);
        const QByteArray version = "1.4.0";
        m_server.setReply(packagePath(version), reply);
        m_server.setReply(QStringLiteral("/elsewhere.deb"),
                          Reply::withBody(200, package, "application/octet-stream"));
        // The release comes from a signed description made for this very package, so the size and
        // digest that the client enforces are the real ones. The rows vary only what the server
        // sends.
        const CRMUpdate::Release release = CRMUpdate::verifyManifest(
            signedManifest(payloadFor(version, package)), TestSigningKey::shared().publicKey());

        // Earlier rows ask for the same path, so the requests are counted from here. The later
        // comparison demands exactly one more, which also rules out a silent retry after a
        // failure.
        const qsizetype before = m_server.requests(packagePath(version)).size();
        QString path;
        QCOMPARE(outcome([&] { path = CRMUpdate::download(release, serverAt(m_server)); }),
                 expected);
        QVERIFY(m_server.requests(QStringLiteral("/elsewhere.deb")).isEmpty());
        QCOMPARE(m_server.requests(packagePath(version)).size(), before + 1);

        const QStringList left = TempFolder::entries(m_temp);
        if (expected != QLatin1String("ok")) {
            // Whatever went wrong, neither a partial file nor an empty folder may stay behind.
            QCOMPARE(left, QStringList());
            return;
        }
        // Only the package folder remains: the temporary download went into it.
        QCOMPARE(left.size(), 1);
        // A UUID in upper case without braces follows the fixed prefix, so each download can have
        // a folder of its own.
        QVERIFY(QRegularExpression(QStringLiteral("^CorvaneCRM-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                  "[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(left.first())
                    .hasMatch());
        const QString folder = m_temp + u'/' + left.first();
        QCOMPARE(path, folder + QStringLiteral("/Corvane-CRM-1.4.0-linux.deb"));
        QCOMPARE(TempFolder::entries(folder),
                 QStringList{QStringLiteral("Corvane-CRM-1.4.0-linux.deb")});
        QCOMPARE(TempFolder::read(path), package);
        // The folder must be open to its owner alone. The mask keeps the nine permission bits and
        // drops the file type that st_mode also holds.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
    }

    // The check of a downloaded package: a regular file of the signed size and digest.
    void verifyPackage_data() {
        QTest::addColumn<QString>("file"); // package, short, tampered, folder, missing
        QTest::addColumn<QString>("expected");
        QTest::newRow("the package") << "package"
                                     << "ok";
        QTest::newRow("one byte short") << "short"
                                        << "package";
        QTest::newRow("one byte differs") << "tampered"
                                          << "package";
        QTest::newRow("a folder") << "folder"
                                  << "package";
        // A file that cannot be opened is reported as a system error, while one that is there but
        // does not fit counts as a bad package.
        QTest::newRow("missing") << "missing"
                                 << "system";
    }

    void verifyPackage() {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        // Larger than one read, so the digest runs over several.
        const QByteArray content = package.repeated(20);
        // The description is made from the unaltered content of 2,160,000 bytes; the changes below
        // touch only what is written to disk.
        const CRMUpdate::Release release = CRMUpdate::verifyManifest(
            signedManifest(payloadFor("1.4.0", content)), TestSigningKey::shared().publicKey());
        const QString path = m_temp + QStringLiteral("/package.deb");
        QByteArray written = content;
        if (file == u"short")
            written.chop(1);
        // The last byte is the one changed, so a digest that left out the final part of the file
        // would miss it.
        if (file == u"tampered")
            written[written.size() - 1] = '#';
        if (file == u"folder")
            QVERIFY(QDir().mkpath(path));
        else if (file != u"missing") {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(written), written.size());
        }
        QCOMPARE(outcome([&] { CRMUpdate::verifyPackage(path, release.linuxPackage); }), expected);
    }

    void downloadIntoMissingTemporaryDirectory() {
        m_server.setReply(packagePath("1.4.0"),
                          Reply::withBody(200, package, "application/octet-stream"));
        const CRMUpdate::Release release = CRMUpdate::verifyManifest(
            signedManifest(payloadFor("1.4.0", package)), TestSigningKey::shared().publicKey());
        // TMPDIR still names the directory after it is removed, so the client has nowhere to
        // write. It must report that, not create the directory or choose another.
        QVERIFY(QDir(m_temp).removeRecursively());
        QCOMPARE(outcome([&] { CRMUpdate::download(release, serverAt(m_server)); }),
                 QStringLiteral("system"));
    }

    // Cancelling stops a transfer that would otherwise wait for its time limit.
    void cancel_data() {
        QTest::addColumn<bool>("downloading");
        QTest::newRow("description") << false;
        QTest::newRow("package") << true;
    }

    void cancel() {
        QFETCH(bool, downloading);
        const QString path =
            downloading ? packagePath("1.4.0") : QStringLiteral("/updates/release.json");
        // The package reply stops after 4000 of its 108,000 bytes, in the middle of the body,
        // while the description gets no answer at all. The two rows thus cancel at different
        // stages of a transfer.
        m_server.setReply(
            path, downloading
                      ? Reply::withBody(200, package, "application/octet-stream").stallAfter(4000)
                      : Reply::stall());
        const CRMUpdate::Release release = CRMUpdate::verifyManifest(
            signedManifest(payloadFor("1.4.0", package)), TestSigningKey::shared().publicKey());
        UpdateCancellation cancellation;
        const CRMUpdate::Server server = serverAt(m_server);
        const QByteArray key = TestSigningKey::shared().publicKey();
        // The call blocks, so it runs on another thread while this one cancels it. Everything is
        // captured by reference, so the local objects must outlive the worker.
        QFuture<QString> result = QtConcurrent::run([&] {
            return outcome([&] {
                if (downloading)
                    CRMUpdate::download(release, server, &cancellation);
                else
                    CRMUpdate::available(QStringLiteral("1.0.0"), key, server, &cancellation);
            });
        });
        CRM_TRY_VERIFY(!m_server.requests(path).isEmpty());
        cancellation.cancel();
        // Waits for the worker to finish, so the directory is looked at only after the client has
        // cleaned up.
        QCOMPARE(result.result(), QStringLiteral("cancelled"));
        QCOMPARE(TempFolder::entries(m_temp), QStringList());

        // A step started after cancelling never reaches the server.
        const qsizetype before = m_server.requests(path).size();
        // The object stays cancelled once cancel has been called, so a new attempt needs a new
        // one.
        QCOMPARE(outcome([&] { CRMUpdate::download(release, server, &cancellation); }),
                 QStringLiteral("cancelled"));
        QCOMPARE(m_server.requests(path).size(), before);
        QCOMPARE(TempFolder::entries(m_temp), QStringList());
    }

private:
    // One server for the whole run: a reply stays set for its path until a later test replaces it.
    ScriptedHttpsServer m_server;
    std::unique_ptr<TemporaryDirectory> m_tempDir;
    // The path of the current directory, taken anew in init; it names nothing useful once cleanup
    // has run.
    QString m_temp;
};

// The tests need an event loop but no windows, so they run without a display.
QTEST_GUILESS_MAIN(CRMUpdateTest)
#include "tst_crmupdate.moc"
