/*
 * Checks the decoding of base64url text and the validation of ID tokens against fixed
 * expectations. A table of small strings pins the decoder down first. The token table starts from
 * one payload that passes and mostly changes one thing per row, so that a refusal can be put down
 * to that change. One slot then runs each row through validate with a fixed time and expects
 * either the claims back or a LoginError of the kind response. The last slot leaves the time out,
 * and builds its tokens around the current time instead.
 */
#include "IdTokenFixtures.h"
#include "TestEnvironment.h"
#include "signin/AuthentikClaims.h"
#include "signin/LoginError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using AuthentikLogin::Configuration;
using namespace IdTokenFixtures;

namespace {

// Passed to validate as the current time, so the rows give the same result on any day. Half
// seconds are exact in a double of this size, which the limits tested at 0.5 and 60.5 seconds
// need.
constexpr double now = 1'800'000'000.0;
const QString issuer = QStringLiteral("https://auth.example.com/application/o/crm/");
const QString clientId = QStringLiteral("corvane-crm");
const QString nonce = QStringLiteral("n-0S6_WzA2Mj");
const QString subject = QStringLiteral("user-1");

Configuration configuration() {
    return {issuer, clientId, std::nullopt};
}

// A payload that passes at a browser sign-in, with `changes` applied.
QJsonObject claims(const QJsonObject &changes = {}) {
    // The token runs out 300 seconds after now and was issued 5 seconds before it, well inside
    // both time limits. It has no azp, so the rows for that claim add it.
    return changed({{"iss", issuer},
                    {"sub", subject},
                    {"aud", clientId},
                    {"nonce", nonce},
                    {"exp", now + 300},
                    {"iat", now - 5},
                    {"auth_time", now - 5}},
                   changes);
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot once per row of the slot with the same
// name ending in _data.
class IdTokenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void base64url_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << "" << true << QByteArray();
        QTest::newRow("two left over") << "YQ" << true << QByteArray("a");
        QTest::newRow("three left over") << "YWI" << true << QByteArray("ab");
        QTest::newRow("whole group") << "YWJj" << true << QByteArray("abc");
        // The values 62, 63 and 60 give the bits 111110 111111 111100, which are the bytes fb and
        // ff with two zero bits left over.
        QTest::newRow("url alphabet") << "-_8" << true << QByteArray("\xfb\xff");
        // Each group repeats one character. B is 1, so BBBB is 000001 four times, the bytes 04 10
        // 41; z is 51 and gives cf 3c f3. A, z and 0 sit at edges of the ranges in the alphabet,
        // where an error by one would show.
        QTest::newRow("all kinds of characters")
            << "AAAABBBBzzzz0000____----" << true
            << QByteArray::fromHex("000000041041cf3cf3d34d34fffffffbefbe");
        // A JWS spells its pieces in base64url without padding and nothing else.
        QTest::newRow("padded") << "YQ==" << false << QByteArray();
        QTest::newRow("half padded") << "YQ=" << false << QByteArray();
        QTest::newRow("padded whole group") << "YWJj=" << false << QByteArray();
        QTest::newRow("standard alphabet") << "+/8" << false << QByteArray();
        QTest::newRow("standard plus") << "YW+j" << false << QByteArray();
        QTest::newRow("standard slash") << "YW/j" << false << QByteArray();
        // Y and R are 011000 and 010001: after the byte 61 the bits 0001 remain. They must be
        // zero, as in YQ, or several spellings would stand for the same bytes.
        QTest::newRow("bits left over") << "YR" << false << QByteArray();
        QTest::newRow("bits left over after two") << "YWJ" << false << QByteArray();
        // A single character carries six bits, too few for a byte.
        QTest::newRow("one left over") << "YWJjZ" << false << QByteArray();
        QTest::newRow("too much padding") << "YQ===" << false << QByteArray();
        QTest::newRow("padding inside") << "YQ==YWJj" << false << QByteArray();
        QTest::newRow("space") << "YW Jj" << false << QByteArray();
        QTest::newRow("line break") << "YWJj\nYWJj" << false << QByteArray();
        QTest::newRow("letter outside ASCII") << "YWJé" << false << QByteArray();
    }
    void base64url() {
        QFETCH(QString, text);
        QFETCH(bool, decodes);
        QFETCH(QByteArray, bytes);
        const std::optional<QByteArray> decoded = AuthentikLogin::decodeBase64URL(text);
        QCOMPARE(decoded.has_value(), decodes);
        if (decoded)
            QCOMPARE(*decoded, bytes);
    }

    void validate_data() {
        QTest::addColumn<QString>("idToken");
        QTest::addColumn<QString>("previous"); // null: a browser sign-in; else the session subject
        QTest::addColumn<bool>("accepted");
        // Default-constructed and therefore null. An empty literal would not be null, and
        // validate() below would take the row for a refresh with an empty subject.
        const QString signIn;
        const QString refresh = subject;
        // The return type is spelt out because QTestData cannot be copied; a deduced type would
        // drop the reference.
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        row("browser sign-in") << token(claims()) << signIn << true;
        QJsonObject unalignedHeader = header();
        // Base64 needs padding when the length is not a multiple of three. Each x adds one byte to
        // the JSON, so the loop soon ends with a header whose two spellings differ.
        for (QString pad; !piece(unalignedHeader, true).endsWith(u'='); pad += u'x')
            unalignedHeader = changed(header(), {{"pad", pad}});
        // The same header is accepted here and refused in the next row, so the padding alone
        // decides. The signature c2ln spells the bytes "sig": an accepted row shows that its form
        // is checked here, not its value.
        row("unpadded header of any length")
            << piece(unalignedHeader) + u'.' + piece(claims()) + QStringLiteral(".c2ln") << signIn
            << true;
        row("padded header") << piece(unalignedHeader, true) + u'.' + piece(claims()) +
                                    QStringLiteral(".c2ln")
                             << signIn << false;
        QJsonObject unaligned = claims();
        for (QString pad; !piece(unaligned, true).endsWith(u'='); pad += u'x')
            unaligned = claims({{"pad", pad}});
        row("padded payload") << piece(header()) + u'.' + piece(unaligned, true) +
                                     QStringLiteral(".c2ln")
                              << signIn << false;
        row("padded signature") << token(claims()) + QStringLiteral("Zw==") << signIn << false;
        // A payload whose base64url holds "-" or "_", spelt in the standard alphabet instead.
        QString urlPiece;
        // A question mark is 00111111. When it is the third byte of a group, the group's last
        // character takes its low six bits, 63, which is an underscore. Three in a row are sure to
        // fill such a place, so the loop ends.
        for (QString pad = QStringLiteral("?");
             !urlPiece.contains(u'_') && !urlPiece.contains(u'-'); pad += u'?')
            urlPiece = piece(claims({{"pad", pad}}));
        row("standard alphabet in the payload")
            << piece(header()) + u'.' + QString(urlPiece).replace(u'-', u'+').replace(u'_', u'/') +
                   QStringLiteral(".c2ln")
            << signIn << false;
        row("signature not base64url")
            << piece(header()) + u'.' + piece(claims()) + QStringLiteral(".c2l+") << signIn
            << false;
        row("two pieces") << piece(header()) + u'.' + piece(claims()) << signIn << false;
        row("four pieces") << token(claims()) + QStringLiteral(".x") << signIn << false;
        row("empty signature") << piece(header()) + u'.' + piece(claims()) + u'.' << signIn
                               << false;
        // A lenient decoder would drop the lone last character and accept the rest.
        QString whole;
        // Unpadded text leaves 0, 2 or 3 characters over groups of four. This stops at 0, so the
        // letter A added below leaves exactly one over.
        for (QString pad; whole.isEmpty() || whole.size() % 4 != 0; pad += u'x')
            whole = piece(claims({{"pad", pad}}));
        row("payload of whole groups")
            << piece(header()) + u'.' + whole + QStringLiteral(".c2ln") << signIn << true;
        row("payload with one character over")
            << piece(header()) + u'.' + whole + QStringLiteral("A.c2ln") << signIn << false;
        row("space in payload") << piece(header()) + u'.' + piece(claims()).insert(4, u' ') +
                                       QStringLiteral(".c2ln")
                                << signIn << false;
        row("payload not JSON") << piece(header()) + u'.' + piece(QByteArray("not json")) +
                                       QStringLiteral(".c2ln")
                                << signIn << false;
        // Valid JSON is not enough: the payload has to be an object.
        row("payload an array") << piece(header()) + u'.' + piece(QByteArray("[1]")) +
                                       QStringLiteral(".c2ln")
                                << signIn << false;

        row("alg none") << token(claims(), header("none")) << signIn << false;
        row("alg HS256") << token(claims(), header("HS256")) << signIn << false;
        // Algorithm names are compared with their case; the registered name is RS256.
        row("alg in lower case") << token(claims(), header("rs256")) << signIn << false;
        row("no alg") << token(claims(), QJsonObject{{"typ", "JWT"}}) << signIn << false;

        row("other issuer") << token(claims({{"iss", "https://evil.example.com/"}})) << signIn
                            << false;
        // The issuer is compared as an exact string, with no tidying of slashes at its end.
        row("issuer without its slash")
            << token(claims({{"iss", "https://auth.example.com/application/o/crm"}})) << signIn
            << false;
        row("issuer with another slash")
            << token(claims({{"iss", issuer + u'/'}})) << signIn << false;

        row("audience list of the client")
            << token(claims({{"aud", QJsonArray{clientId}}})) << signIn << true;
        // Finding the client in the list is not enough; a second audience gets the token refused.
        row("audience list with another")
            << token(claims({{"aud", QJsonArray{clientId, "other"}}})) << signIn << false;
        row("audience empty list") << token(claims({{"aud", QJsonArray{}}})) << signIn << false;
        row("audience of another client") << token(claims({{"aud", "other"}})) << signIn << false;
        row("audience a number") << token(claims({{"aud", 5}})) << signIn << false;
        row("audience list with a number")
            << token(claims({{"aud", QJsonArray{5}}})) << signIn << false;
        row("no audience") << token(claims({{"aud", removed}})) << signIn << false;

        row("authorized party the client") << token(claims({{"azp", clientId}})) << signIn << true;
        // A null authorized party counts as none.
        row("authorized party null")
            << token(claims({{"azp", QJsonValue::Null}})) << signIn << true;
        row("authorized party another") << token(claims({{"azp", "other"}})) << signIn << false;

        row("sign-in without nonce") << token(claims({{"nonce", removed}})) << signIn << false;
        row("sign-in with another nonce") << token(claims({{"nonce", "x"}})) << signIn << false;
        // A refresh may leave the nonce out, but a nonce that is there must still match.
        row("refresh without nonce") << token(claims({{"nonce", removed}})) << refresh << true;
        row("refresh with the nonce") << token(claims()) << refresh << true;
        row("refresh with another nonce") << token(claims({{"nonce", "x"}})) << refresh << false;
        row("refresh of another subject") << token(claims({{"sub", "user-2"}})) << refresh << false;
        row("empty subject") << token(claims({{"sub", ""}})) << signIn << false;
        row("no subject") << token(claims({{"sub", removed}})) << signIn << false;

        // The expiry must lie strictly after now, without any leeway. The row with half a second
        // left shows that times are not rounded to whole seconds.
        row("expires now") << token(claims({{"exp", now}})) << signIn << false;
        row("expired") << token(claims({{"exp", now - 1}})) << signIn << false;
        row("expires in half a second") << token(claims({{"exp", now + 0.5}})) << signIn << true;
        row("expiry as text") << token(claims({{"exp", QString::number(now + 300)}})) << signIn
                              << false;
        row("no expiry") << token(claims({{"exp", removed}})) << signIn << false;
        // An issue time may run ahead by up to 60 seconds, the limit included, which allows for
        // clocks that differ a little.
        row("issued a minute ahead") << token(claims({{"iat", now + 60}})) << signIn << true;
        row("issued further ahead") << token(claims({{"iat", now + 60.5}})) << signIn << false;
        // The text is "1.8e+09", equal to now if it were converted, so only its type can get it
        // refused.
        row("issue time as text") << token(claims({{"iat", QString::number(now)}})) << signIn
                                  << false;
        row("no issue time") << token(claims({{"iat", removed}})) << signIn << false;
    }
    void validate() {
        QFETCH(QString, idToken);
        QFETCH(QString, previous);
        QFETCH(bool, accepted);
        const std::optional<QString> previousSubject =
            previous.isNull() ? std::nullopt : std::optional<QString>(previous);
        try {
            const AuthentikLogin::Claims result =
                AuthentikLogin::validate(idToken, configuration(), nonce, previousSubject, now);
            // Reached when validate returns; a row that expects a refusal fails here. The
            // comparisons below hold for every accepted row, since none of them changes the
            // subject or the issuer.
            QVERIFY2(accepted, "the token was accepted");
            QCOMPARE(result.sub, subject);
            QCOMPARE(result.iss, issuer);
            QVERIFY(result.exp > now);
        } catch (const LoginError &error) {
            // Only a LoginError counts as a refusal; any other exception fails the test.
            QVERIFY2(!accepted, "the token was refused");
            QCOMPARE(error.kind(), LoginError::response);
        }
    }

    // Without a given time the check reads the system clock.
    void systemClock() {
        const double current = QDateTime::currentSecsSinceEpoch();
        const QString fresh = token(claims({{"exp", current + 300}, {"iat", current}}));
        QCOMPARE(AuthentikLogin::validate(fresh, configuration(), nonce, std::nullopt).exp,
                 current + 300);
        // The expiry is already past when the token is built, however fast the test runs, and the
        // issue time before it is in order.
        const QString stale = token(claims({{"exp", current - 1}, {"iat", current - 300}}));
        QVERIFY_THROWS_EXCEPTION(
            LoginError, AuthentikLogin::validate(stale, configuration(), nonce, std::nullopt));
    }
};

// The class is declared in this source file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(IdTokenTest)
#include "tst_idtoken.moc"
