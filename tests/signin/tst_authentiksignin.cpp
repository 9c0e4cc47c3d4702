/*
 * Drives signing in and refreshing from the configuration file to the finished Session, and checks
 * each refusal on the way. Whole sign-ins run against a local test provider, or the demo's when
 * its environment variables are set: a test browser plays the user, and a callback fills an
 * Outcome while the test waits in the event loop. Answers that such providers would not give come
 * from a scripted HTTPS peer, where discovery, exchange and refresh are called directly and
 * exceptions become text. The tests share one bundle folder, so its configuration is written
 * again, and a new browser made, before each.
 */
#include "FakeClock.h"
#include "IdTokenFixtures.h"
#include "OwnProcess.h"
#include "ScriptedHttpsServer.h"
#include "TestBrowser.h"
#include "TestEnvironment.h"
#include "TestIdentityProvider.h"
#include "platform/InstallationError.h"
#include "platform/LibraryOnFirstUse.h"

#include "net/CancellationError.h"
#include "signin/AuthentikSignIn.h"
#include "signin/LoginError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using AuthentikLogin::Session;
using Behaviour = TestBrowser::Behaviour;
namespace Idp = TestIdentityProvider;

namespace {

// What a sign-in or a refresh reported: "ok", "cancelled" or the LoginError case's message.
struct Outcome {
    // Tells "the callback has run" apart from what it brought. After a cancel it must stay false,
    // which several tests check.
    bool reported = false;
    std::optional<Session> session;
    std::exception_ptr error;

    // The callback that records into `outcome`.
    static LoginOperations::Outcome recorder(const std::shared_ptr<Outcome> &outcome) {
        // The callback keeps its own share of the outcome, so a report that arrives after the test
        // has stopped waiting still writes to live memory.
        return [outcome](std::optional<Session> session, std::exception_ptr error) {
            outcome->reported = true;
            outcome->session = std::move(session);
            outcome->error = error;
        };
    }

    // Reduces an outcome to one string that the tables can name. An error wins over a session.
    // With neither, the result is "nothing", which is also what a wait that ran out of time gives.
    QString text() const {
        if (!error)
            return session ? QStringLiteral("ok") : QStringLiteral("nothing");
        // Handlers are tried in order, so the general std::exception comes last and only sees what
        // the specific ones left. Its "unexpected: " prefix keeps such an error from matching an
        // expected text by chance.
        try {
            std::rethrow_exception(error);
        } catch (const LoginError &login) {
            return login.localizedDescription();
        } catch (const CancellationError &) {
            return QStringLiteral("cancelled");
        } catch (const InstallationError &installation) {
            return installation.localizedDescription();
        } catch (const std::exception &other) {
            return QStringLiteral("unexpected: ") + QString::fromLocal8Bit(other.what());
        }
    }
};

// Tables take the program's own text for a case. They check which case was reported, and a change
// of wording does not break them.
QString message(LoginError::Kind kind) {
    return LoginError::errorDescription(kind);
}

// 32 bytes are 256 bits; at 6 bits a character that is 42.67, so 43 characters without "=". \A and
// \z bind the whole string, whereas "$" would also accept a newline at the end.
const QRegularExpression randomValuePattern(QStringLiteral("\\A[A-Za-z0-9_-]{43}\\z"));

HttpsClient::Options trustingTestCa() {
    return AuthentikLogin::providerOptions(Idp::authorities());
}

// Replaces only the trusted authorities; the clock and the test for an active application keep
// their defaults unless a test sets them.
AuthentikLogin::SignInEnvironment trustingEnvironment() {
    AuthentikLogin::SignInEnvironment environment;
    environment.transport = trustingTestCa();
    return environment;
}

const QString employee = QString::fromLatin1(Idp::employee);
const QString administrator = QString::fromLatin1(Idp::administrator);
const QString outsider = QString::fromLatin1(Idp::outsider);

// The provider that a scripted peer plays: what it would send when all is well, and the means
// to change one part of it.
namespace Scripted {

// These three values are used both in the peer's answers and in the expectations. A row that
// changes one side therefore creates exactly one mismatch.
const QString clientId = QStringLiteral("corvane-crm");
const QString subject = QStringLiteral("user-1");
const QString nonce = QStringLiteral("nonce-of-the-sign-in");
using IdTokenFixtures::changed;
using IdTokenFixtures::removed;

// An ID token as the token endpoint sends it.
QString idToken(const QString &issuer, const QJsonObject &claimChanges) {
    // JSON numbers are doubles here, and seconds since 1970 fit into one exactly. The changes are
    // applied last, so a row can replace or drop any claim, the times included.
    const double now = QDateTime::currentSecsSinceEpoch();
    return IdTokenFixtures::token(changed({{"iss", issuer},
                                           {"sub", subject},
                                           {"aud", clientId},
                                           {"nonce", nonce},
                                           {"exp", now + 3600},
                                           {"iat", now}},
                                          claimChanges));
}

QJsonObject tokens(const QString &issuer, const QJsonObject &changes,
                   const QJsonObject &claimChanges) {
    // Besides letters and digits, the access token holds the punctuation that a bearer token may
    // contain: "-", ".", "_", "~", "+" and "/". A check that is too narrow would refuse it.
    return changed({{"access_token", "at-1.x_y~z+/"},
                    {"token_type", "Bearer"},
                    {"expires_in", 3600},
                    {"refresh_token", "rt-new"},
                    {"id_token", idToken(issuer, claimChanges)}},
                   changes);
}

QJsonObject profile(const QJsonObject &changes) {
    return changed(
        {{"sub", subject}, {"name", "Анна"}, {"groups", QJsonArray{"corvane_crm_employee"}}},
        changes);
}

ScriptedHttpsServer::Reply json(const QJsonObject &object) {
    return ScriptedHttpsServer::Reply::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Filled in by hand instead of through discovery, so a test that uses it sees only the requests to
// the token and userinfo endpoints at the peer.
AuthentikLogin::Provider provider(const ScriptedHttpsServer &server) {
    AuthentikLogin::Provider provider;
    provider.config.issuer = server.url(QString()).toString();
    provider.config.client_id = clientId;
    provider.authorize = server.url(QStringLiteral("/authorize"));
    provider.token = server.url(QStringLiteral("/token"));
    provider.userinfo = server.url(QStringLiteral("/userinfo"));
    return provider;
}

// The session a refresh renews.
Session previousSession(const AuthentikLogin::Provider &provider) {
    // Only what the refresh tests rely on is set: who signed in, the nonce of that sign-in, the
    // old refresh token and the provider. Account, access token and times keep their defaults.
    Session session;
    session.subject = subject;
    session.nonce = nonce;
    session.refreshToken = QStringLiteral("rt-old");
    session.provider = provider;
    return session;
}

// Runs a direct call and words its result as text() does. The empty session put in beforehand
// makes a call that returns read "ok"; a thrown error takes precedence over it.
QString outcome(const std::function<void()> &call) {
    Outcome result;
    result.session = Session();
    try {
        call();
    } catch (...) {
        result.error = std::current_exception();
    }
    return result.text();
}

} // namespace Scripted

// How long a sign-in or a refresh may take to report. The first request that trusts the system's
// store reads and parses every certificate in it once per process: a second or two in a
// sanitized build on two idle cores, far more on a busy machine. A wait that succeeds returns at
// once.
constexpr int outcomePatience = 180000;

// Token lifetimes are stamped in whole seconds: the latest whole second at or before `time`.
QDateTime wholeSecond(const QDateTime &time) {
    // Drops the milliseconds: 12:00:00.700 becomes 12:00:00.000. Without this, a token stamped
    // within the current second would seem to end before its earliest allowed time.
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

} // namespace

class TestAuthentikSignIn : public QObject {
    Q_OBJECT

private slots:
    // initTestCase runs once; init and cleanup run around each test and each row of its table.
    void initTestCase();
    void init();
    void cleanup();

    void pkceChallengeOfTheRfcExample();
    void randomValuesAreFreshBase64url();
    void accountGroups_data();
    void accountGroups();

    void signInGivesTheAccount_data();
    void signInGivesTheAccount();
    void authorizationRequestCarriesPkceStateAndNonce();
    void idTokenExpiryBoundsTheSession();
    void signInRefused_data();
    void signInRefused();
    void signInWithoutLibcrypto();
    void signInWithoutOpenSsl_data();
    void signInWithoutOpenSsl();
    void callbackWithAnotherStateIsRefused();
    void cancelWhileTheBrowserIsOpenClosesTheListener();
    void browserReturnWatch_data();
    void browserReturnWatch();

    void refresh_data();
    void refresh();

    void demoProvider_data();
    void demoProvider();

    void discoveryOfAScriptedProvider_data();
    void discoveryOfAScriptedProvider();
    void exchangeRequests_data();
    void exchangeRequests();
    void exchangeChecks_data();
    void exchangeChecks();

private:
    // Signs in through the test browser and waits for the outcome.
    Outcome signIn(AuthentikLogin::SignInEnvironment environment = trustingEnvironment());
    // Starts a sign-in whose outcome lands in `m_pending`; returns its Cancel.
    LoginOperations::Cancel
    startSignIn(AuthentikLogin::SignInEnvironment environment = trustingEnvironment());
    // An overload of the test slot of the same name. It takes an argument and stands outside the
    // slots section, so QtTest does not run it as a test.
    Outcome refresh(const Session &session);
    void configure(const QString &issuer);
    // Makes the demo's provider (scripts/demo-provider.sh, started by the test services) the
    // provider of the bundle, with the demo's own "authentik.json", and a browser that trusts
    // the demo's CA; returns why it cannot.
    QString useDemoProvider();

    QTemporaryDir m_bundle;
    // Held by pointer so that a test can take the browser away altogether or exchange it for one
    // that trusts another authority.
    std::unique_ptr<TestBrowser> m_browser;
    // Shared with the callback of the latest sign-in and replaced at each start.
    std::shared_ptr<Outcome> m_pending;
};

void TestAuthentikSignIn::initTestCase() {
    TestEnvironment::prepare();
    // A bundle of this test's own: its "authentik.json" names the test provider.
    const QString problem = Idp::useAsBundle(m_bundle.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// The issuer is written anew each time, because a refused sign-in or the demo's case may have left
// another configuration in the shared bundle.
void TestAuthentikSignIn::init() {
    configure(Idp::issuer());
    m_browser = std::make_unique<TestBrowser>(Idp::caCertificates());
}

void TestAuthentikSignIn::cleanup() {
    // Before the next one registers: a browser going away takes the https handler with it.
    m_browser.reset();
}

void TestAuthentikSignIn::configure(const QString &issuer) {
    Idp::writeConfiguration(m_bundle.path(), issuer);
}

LoginOperations::Cancel
TestAuthentikSignIn::startSignIn(AuthentikLogin::SignInEnvironment environment) {
    // A fresh outcome for each start, made before the call because the recorder takes its share
    // then. A late report of an earlier sign-in lands in the earlier object.
    m_pending = std::make_shared<Outcome>();
    return AuthentikLogin::signIn(Outcome::recorder(m_pending), std::move(environment));
}

Outcome TestAuthentikSignIn::signIn(AuthentikLogin::SignInEnvironment environment) {
    const LoginOperations::Cancel cancel = startSignIn(std::move(environment));
    // qWaitFor keeps the event loop running, which the browser and the callback need. If the time
    // runs out, the sign-in is cancelled and the outcome comes back with `reported` false.
    if (!QTest::qWaitFor([this] { return m_pending->reported; }, outcomePatience))
        cancel();
    return *m_pending;
}

// Renews a session and waits for the report. No browser or clock takes part, so the call needs the
// transport options alone. The outcome is local: successive refreshes in one test cannot mix their
// results.
Outcome TestAuthentikSignIn::refresh(const Session &session) {
    auto outcome = std::make_shared<Outcome>();
    const LoginOperations::Cancel cancel =
        AuthentikLogin::refresh(session, Outcome::recorder(outcome), trustingTestCa());
    if (!QTest::qWaitFor([&] { return outcome->reported; }, outcomePatience))
        cancel();
    return *outcome;
}

// A known answer for the S256 method: the SHA-256 digest of the verifier in base64url without
// padding. A wrong alphabet, padding or hashing of the decoded bytes would change it.
void TestAuthentikSignIn::pkceChallengeOfTheRfcExample() {
    // RFC 7636, appendix B.
    QCOMPARE(AuthentikLogin::codeChallenge(
                 QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
             QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

void TestAuthentikSignIn::randomValuesAreFreshBase64url() {
    const QString first = AuthentikLogin::randomValue();
    const QString second = AuthentikLogin::randomValue();
    QVERIFY2(randomValuePattern.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(randomValuePattern.match(second).hasMatch(), qPrintable(second));
    // A constant or a repeated seed would pass the pattern checks above; only the comparison of
    // two values catches it.
    QVERIFY(first != second);
}

void TestAuthentikSignIn::accountGroups_data() {
    // The expected lists have each group once, in the order of Unicode scalar values, whatever
    // order the provider used.
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("duplicates and disorder")
        << QStringList{"zeta", "corvane_crm_employee", "alpha", "zeta"}
        << QStringList{"alpha", "corvane_crm_employee", "zeta"};
    // "é" composed and decomposed are one group.
    QTest::newRow("canonically equivalent")
        << QStringList{QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")}
        << QStringList{QStringLiteral("caf\u00e9")};
    // U+1F600 comes after U+FF21 as a scalar, though its first UTF-16 unit is smaller.
    QTest::newRow("by scalar above the basic plane")
        << QStringList{QStringLiteral("\U0001F600"), QStringLiteral("\uFF21")}
        << QStringList{QStringLiteral("\uFF21"), QStringLiteral("\U0001F600")};
    // Plain code order puts "B" (0x42) before "a" (0x61) and "b" (0x62), where a locale's order
    // might mix them. "B" and "b" also stay two groups.
    QTest::newRow("capitals before small letters")
        << QStringList{"b", "B", "a"} << QStringList{"B", "a", "b"};
}

void TestAuthentikSignIn::accountGroups() {
    QFETCH(QStringList, groups);
    QFETCH(QStringList, expected);
    QCOMPARE(AuthentikLogin::accountGroups(groups), expected);
}

void TestAuthentikSignIn::signInGivesTheAccount_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QJsonObject>("profile"); // a user of this test's own when not empty
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<CRMAccount::Role>("role");

    QTest::newRow("employee") << employee << QJsonObject() << QStringLiteral("Ирина Сотрудникова")
                              << QStringList{"corvane_crm_employee", "sales"}
                              << CRMAccount::Role::employee;
    // This user is in the employee group as well; the administrator group decides the role.
    QTest::newRow("administrator")
        << administrator << QJsonObject() << QStringLiteral("Админ Админов")
        << QStringList{"corvane_crm_admin", "corvane_crm_employee", "support"}
        << CRMAccount::Role::administrator;
    QTest::newRow("groups repeated and unordered")
        << QString()
        << QJsonObject{{"name", "Пётр"},
                       {"groups", QJsonArray{"zeta", "corvane_crm_employee", "alpha", "zeta"}}}
        << QStringLiteral("Пётр") << QStringList{"alpha", "corvane_crm_employee", "zeta"}
        << CRMAccount::Role::employee;
    // Group names are compared with their case, so the one in capitals grants nothing. It is still
    // listed in the account, and sorts first.
    QTest::newRow("administrator group in capitals does not count")
        << QString()
        << QJsonObject{{"name", "Ольга"},
                       {"groups", QJsonArray{"CORVANE_CRM_ADMIN", "corvane_crm_employee"}}}
        << QStringLiteral("Ольга") << QStringList{"CORVANE_CRM_ADMIN", "corvane_crm_employee"}
        << CRMAccount::Role::employee;
    // A name of nothing but white space counts as absent. The user name comes next, trimmed, and
    // wins over the e-mail that is also there.
    QTest::newRow("blank name gives the trimmed user name")
        << QString()
        << QJsonObject{{"name", " \n "},
                       {"preferred_username", "  olga.k \t"},
                       {"email", "o@corvane.test"},
                       {"groups", QJsonArray{"corvane_crm_admin"}}}
        << QStringLiteral("olga.k") << QStringList{"corvane_crm_admin"}
        << CRMAccount::Role::administrator;
    QTest::newRow("only an e-mail")
        << QString()
        << QJsonObject{{"email", "anna@corvane.test"},
                       {"groups", QJsonArray{"corvane_crm_employee"}}}
        << QStringLiteral("anna@corvane.test") << QStringList{"corvane_crm_employee"}
        << CRMAccount::Role::employee;
    // With no name, user name or e-mail, a fixed label is shown instead, so the account's name is
    // never empty.
    QTest::newRow("no name at all")
        << QString() << QJsonObject{{"groups", QJsonArray{"corvane_crm_employee"}}}
        << QStringLiteral("Учётная запись Authentik") << QStringList{"corvane_crm_employee"}
        << CRMAccount::Role::employee;
}

void TestAuthentikSignIn::signInGivesTheAccount() {
    QFETCH(QString, user);
    QFETCH(QJsonObject, profile);
    QFETCH(QString, name);
    QFETCH(QStringList, groups);
    QFETCH(CRMAccount::Role, role);
    // The user's identifier returned here is also the subject that the session must carry at the
    // end.
    if (user.isEmpty())
        user = Idp::createUser(profile);
    m_browser->setUser(user);

    // Taken before the sign-in starts, so the lower bound on the expiry holds however long the
    // sign-in takes.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Outcome outcome = signIn();
    QCOMPARE(outcome.text(), QStringLiteral("ok"));
    const Session &session = *outcome.session;
    QCOMPARE(session.account.name, name);
    QCOMPARE(session.account.groups, groups);
    QCOMPARE(session.account.role, role);
    QCOMPARE(session.subject, user);
    QCOMPARE(session.issuer(), Idp::issuer());
    QCOMPARE(session.provider.token, QUrl(Idp::issuer() + QStringLiteral("/token")));
    QVERIFY(randomValuePattern.match(session.nonce).hasMatch());
    QVERIFY(!session.accessToken.isEmpty());
    QVERIFY(!session.refreshToken.isEmpty());
    QVERIFY(!session.analysisAPI);
    // The provider's tokens live an hour: the refresh comes a minute before the end.
    QVERIFY(session.expiresAt > before.addSecs(3590));
    // Measured after the sign-in: tokens stamped during it cannot end later than an hour from now.
    // The lower bound leaves ten seconds of slack below the hour.
    QVERIFY(session.expiresAt <= QDateTime::currentDateTimeUtc().addSecs(3600));
    // An hour's fifth would be 720 seconds, and the lead is still just 60. With an ID token of 100
    // seconds, tested further down, it is a fifth, about 20 seconds. Both fit the smaller of a
    // minute and a fifth.
    QCOMPARE(session.refreshAt.msecsTo(session.expiresAt), 60'000);

    // The browser came back to the listener and was told to return to the application.
    QCOMPARE(m_browser->callbackStatus(), 200);
    QVERIFY(QString::fromUtf8(m_browser->callbackBody()).contains(u"Вернитесь в Corvane CRM."));
}

void TestAuthentikSignIn::authorizationRequestCarriesPkceStateAndNonce() {
    // Two complete sign-ins in one test, so that the state of one can be compared with the state
    // of the other.
    QCOMPARE(signIn().text(), QStringLiteral("ok"));
    QCOMPARE(signIn().text(), QStringLiteral("ok"));
    const QList<QUrl> opened = m_browser->openedUrls();
    QCOMPARE(opened.size(), 2);

    QStringList states;
    for (const QUrl &url : opened) {
        QCOMPARE(url.toString(QUrl::RemoveQuery), Idp::issuer() + QStringLiteral("/auth"));
        // The query is examined as it travels. A decoded form would hide whether spaces are sent
        // as %20 and whether the redirect address is fully escaped.
        const QString query = url.query(QUrl::FullyEncoded);
        // The list keeps order and repetitions, which the map would lose: a parameter sent twice
        // would show up here.
        QStringList names;
        QMap<QString, QString> values;
        for (const QString &item : query.split(u'&')) {
            const qsizetype equals = item.indexOf(u'=');
            names.append(item.left(equals));
            values.insert(item.left(equals), item.mid(equals + 1));
        }
        QCOMPARE(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "state",
                                     "nonce", "code_challenge", "code_challenge_method"}));
        QCOMPARE(values["client_id"], QString::fromLatin1(Idp::clientId));
        // The listener is reached by the loopback address and not by a host name, on whatever port
        // it was given. The dots are escaped so that they match only dots.
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("\\Ahttp%3A%2F%2F127\\.0\\.0\\.1%3A[0-9]+%2Foauth%2Fcallback\\z"))
                .match(values["redirect_uri"])
                .hasMatch(),
            qPrintable(values["redirect_uri"]));
        QCOMPARE(values["response_type"], QStringLiteral("code"));
        QCOMPARE(values["scope"], QStringLiteral("openid%20profile%20email%20offline_access"));
        QCOMPARE(values["code_challenge_method"], QStringLiteral("S256"));
        // The challenge fits the same pattern as the random values, because a SHA-256 digest is
        // also 32 bytes long.
        for (const char *random : {"state", "nonce", "code_challenge"})
            QVERIFY2(randomValuePattern.match(values[random]).hasMatch(), random);
        // Equal values would also defeat the test that returns the nonce in place of the state:
        // the listener could not tell them apart.
        QVERIFY(values["state"] != values["nonce"]);
        states.append(values["state"]);
    }
    QVERIFY(states[0] != states[1]);
}

void TestAuthentikSignIn::idTokenExpiryBoundsTheSession() {
    // The access token lives an hour, the ID token 100 seconds: the session ends with the
    // ID token and is refreshed a fifth of its remaining life before the end.
    m_browser->setUser(Idp::createUser({{"name", "Краткий"},
                                        {"groups", QJsonArray{"corvane_crm_employee"}},
                                        {"id_token_ttl", 100}}));
    // The provider stamps the token at some moment of the sign-in, however long that takes.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Outcome outcome = signIn();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(outcome.text(), QStringLiteral("ok"));
    const QDateTime expiresAt = outcome.session->expiresAt;
    // Suppose the sign-in starts at 12:00:00.700 and the token is stamped 12:00:00. It ends at
    // 12:01:40.000, earlier than `before` plus 100 seconds, hence the whole second in the lower
    // bound.
    QVERIFY2(expiresAt >= wholeSecond(before).addSecs(100) && expiresAt <= after.addSecs(100),
             qPrintable(expiresAt.toString(Qt::ISODateWithMs)));
    // The lead is a fifth of the life left when the session was built, a moment between `before`
    // and `after`. With 100 seconds left it is 20,000 ms, with 95 it is 19,000. The two ends of
    // that interval give the bounds.
    const qint64 lead = outcome.session->refreshAt.msecsTo(expiresAt);
    QVERIFY2(lead >= after.msecsTo(expiresAt) / 5 && lead <= before.msecsTo(expiresAt) / 5,
             qPrintable(QString::number(lead)));
}

void TestAuthentikSignIn::signInRefused_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<QString>("issuer"); // empty: the provider's own
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<bool>("browserInstalled");
    QTest::addColumn<QString>("expected");

    // The provider lets this user in; it is the program that refuses, after reading the groups.
    // The next row ends in the same message, though there the provider itself says no.
    QTest::newRow("user in no CRM group") << outsider << Behaviour::Follow << QString() << true
                                          << true << message(LoginError::denied);
    QTest::newRow("provider refuses the authorization")
        << employee << Behaviour::Deny << QString() << true << true << message(LoginError::denied);
    QTest::newRow("ID token with another nonce") << employee << Behaviour::ChangeNonce << QString()
                                                 << true << true << message(LoginError::response);
    QTest::newRow("code issued for another PKCE challenge")
        << employee << Behaviour::ForeignCode << QString() << true << true
        << message(LoginError::response);
    // The issuer in the discovery document has to equal the configured one character for
    // character. A single slash at the end is enough to refuse the provider.
    QTest::newRow("discovery issuer with a trailing slash")
        << employee << Behaviour::Follow << Idp::variantIssuer("issuer-slash") << true << true
        << message(LoginError::provider);
    QTest::newRow("discovery names another issuer")
        << employee << Behaviour::Follow << Idp::variantIssuer("issuer-foreign") << true << true
        << message(LoginError::provider);
    QTest::newRow("untrusted certificate") << employee << Behaviour::Follow << QString() << false
                                           << true << message(LoginError::provider);
    // An issuer without https is a fault of the configuration, and is told as one, not as a
    // provider that cannot be reached.
    QTest::newRow("issuer over plain http")
        << employee << Behaviour::Follow << QString(Idp::issuer()).replace("https:", "http:")
        << true << true << message(LoginError::configuration);
    QTest::newRow("no browser") << employee << Behaviour::Follow << QString() << true << false
                                << message(LoginError::browser);
}

void TestAuthentikSignIn::signInRefused() {
    QFETCH(QString, user);
    QFETCH(Behaviour, behaviour);
    QFETCH(QString, issuer);
    QFETCH(bool, trustTestCa);
    QFETCH(bool, browserInstalled);
    QFETCH(QString, expected);
    // Takes the place of what init wrote, before the sign-in reads it. The next init puts the
    // usual issuer back.
    if (!issuer.isEmpty())
        configure(issuer);
    m_browser->setUser(user);
    m_browser->setBehaviour(behaviour);
    // Destroying the test browser takes its https handler away, which leaves a machine with no
    // browser to open.
    if (!browserInstalled)
        m_browser.reset();
    AuthentikLogin::SignInEnvironment environment = trustingEnvironment();
    // Without the test CA the system's store decides, and it knows nothing of the test CA.
    if (!trustTestCa)
        environment.transport.authorities.reset();

    const Outcome outcome = signIn(environment);
    QVERIFY(outcome.reported);
    QCOMPARE(outcome.text(), expected);
    // A refusal must not hand over a session beside the error, even where the provider had already
    // issued tokens.
    QVERIFY(!outcome.session);
}

// An installation without libcrypto: the sign-in says so before the browser opens, instead of
// blaming the provider or the network. libcrypto is opened once per process, so the sign-in runs
// in a process of its own.
void TestAuthentikSignIn::signInWithoutLibcrypto() {
    // The function has two roles. With the variable set it is the child process and does the
    // sign-in; without it, it is the parent, which starts the child and checks its result.
    if (const QByteArray file = qgetenv("CRM_TEST_LIBCRYPTO"); !file.isEmpty()) {
        // Has to come before the first use of libcrypto in this process, since the library is
        // opened once and kept from then on.
        LibraryOnFirstUse::replaceForTesting("libcrypto.so.3", file.constData());
        const Outcome outcome = signIn();
        QVERIFY(outcome.reported);
        QCOMPARE(outcome.text(),
                 QStringLiteral("Не найдена системная библиотека libcrypto.so.3: вход в систему и "
                                "проверка обновлений недоступны. Установите пакет libssl3."));
        QVERIFY(!outcome.session);
        // The browser made no trip: the missing library was noticed before the authorization page
        // was opened.
        QVERIFY(!m_browser->isDone());
        return;
    }
    // The folder is empty, so the path given to the child names a file that does not exist.
    const QTemporaryDir folder;
    const OwnProcess child = OwnProcess::run(QStringLiteral("CRM_TEST_LIBCRYPTO"),
                                             folder.filePath(QStringLiteral("libcrypto.so.3")));
    CRM_VERIFY_PASSED(child);
}

void TestAuthentikSignIn::signInWithoutOpenSsl_data() {
    // `hidden` is the name handed to the child's setup; `soname` is the name with its version that
    // the user must read in the message.
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("soname");
    QTest::newRow("libcrypto") << QStringLiteral("libcrypto.so")
                               << QStringLiteral("libcrypto.so.3");
    QTest::newRow("libssl") << QStringLiteral("libssl.so") << QStringLiteral("libssl.so.3");
}

// A system without one of OpenSSL's libraries, for the whole process: Qt's TLS fails before the
// program's own code needs libcrypto, and the sign-in still names the library and its package
// instead of blaming the provider or the network.
void TestAuthentikSignIn::signInWithoutOpenSsl() {
    QFETCH(QString, hidden);
    QFETCH(QString, soname);
    // As above, the variable marks the child. Its value is not read; the libraries to hide are
    // passed separately when it is started.
    if (qEnvironmentVariableIsSet("CRM_TEST_WITHOUT_OPENSSL")) {
        const Outcome outcome = signIn();
        QVERIFY(outcome.reported);
        QCOMPARE(outcome.text(), QStringLiteral("Не найдена системная библиотека %1: вход в "
                                                "систему и проверка обновлений недоступны. "
                                                "Установите пакет libssl3.")
                                     .arg(soname));
        QVERIFY(!outcome.session);
        QVERIFY(!m_browser->isDone());
        return;
    }
    const OwnProcess child =
        OwnProcess::run(QStringLiteral("CRM_TEST_WITHOUT_OPENSSL"), QStringLiteral("1"),
                        OwnProcess::hidingLibraries({hidden}));
    CRM_VERIFY_PASSED(child);
}

void TestAuthentikSignIn::callbackWithAnotherStateIsRefused() {
    // The callback comes back with the nonce where the state belongs: the listener refuses it
    // and the sign-in goes on waiting for the real one.
    m_browser->setBehaviour(Behaviour::SwapState);
    // Started without waiting for a report, because the test has to look at the sign-in while it
    // is pending.
    const LoginOperations::Cancel cancel = startSignIn();
    QTRY_VERIFY_WITH_TIMEOUT(m_browser->isDone(), 30000);
    QCOMPARE(m_browser->failure(), QString());
    QCOMPARE(m_browser->callbackStatus(), 400);
    QVERIFY(QString::fromUtf8(m_browser->callbackBody()).contains(u"Запрос входа не принят."));
    // That something does not happen cannot be waited for, so a wrong report is given a short time
    // in the event loop to arrive.
    QTest::qWait(100);
    QVERIFY(!m_pending->reported);
    cancel();
    // cancel() is silent: the caller asked for it, so no "cancelled" comes through the callback
    // afterwards.
    QTest::qWait(50);
    QVERIFY(!m_pending->reported);
}

void TestAuthentikSignIn::cancelWhileTheBrowserIsOpenClosesTheListener() {
    m_browser->setBehaviour(Behaviour::NeverReturn);
    const LoginOperations::Cancel cancel = startSignIn();
    // Once the browser holds the callback address, the authorization is done and the listener is
    // waiting. Cancelling earlier might hit a sign-in that has not got so far.
    QTRY_VERIFY_WITH_TIMEOUT(!m_browser->heldCallback().isEmpty(), 30000);
    cancel();
    QTest::qWait(50);
    QVERIFY(!m_pending->reported);

    // The code that arrives now finds nothing listening.
    m_browser->deliverHeldCallback();
    QTRY_VERIFY_WITH_TIMEOUT(m_browser->isDone(), 30000);
    // Zero means that no HTTP answer came. A listener still open would have given a status,
    // whether it took the code or refused it.
    QCOMPARE(m_browser->callbackStatus(), 0);
    QVERIFY(!m_pending->reported);
}

void TestAuthentikSignIn::browserReturnWatch_data() {
    QTest::addColumn<bool>("activeAtOpen");
    QTest::addColumn<QString>("expected"); // empty: the sign-in goes on waiting
    QTest::newRow("back in the application without a callback")
        << true << message(LoginError::noCallback);
    QTest::newRow("started in the background: no watch") << false << QString();
}

void TestAuthentikSignIn::browserReturnWatch() {
    QFETCH(bool, activeAtOpen);
    QFETCH(QString, expected);
    FakeClock clock;
    // Captured by reference below, so changing the variable later changes what the running sign-in
    // is told.
    bool active = activeAtOpen;
    AuthentikLogin::SignInEnvironment environment = trustingEnvironment();
    // The sign-in keeps a pointer to this local clock. It must therefore be over before the
    // function ends, which the cancel() at the end sees to.
    environment.clock = &clock;
    environment.isActive = [&] { return active; };
    // The user closed the page: the browser never comes back.
    m_browser->setBehaviour(Behaviour::NeverReturn);
    const LoginOperations::Cancel cancel = startSignIn(environment);
    QTRY_VERIFY_WITH_TIMEOUT(!m_browser->heldCallback().isEmpty(), 30000);
    // The pending wait is the watch's poll. A sign-in begun while the application was inactive
    // sets none, as coming back to it would then say nothing about the browser.
    QCOMPARE(clock.pendingWaits(), activeAtOpen ? 1 : 0);

    // Off to the browser, then back in the application for the grace period and a poll more.
    active = false;
    // A poll has to see the application inactive first. The watch looks for a return, and without
    // this step the user would never have left.
    clock.advance(1.0);
    active = true;
    clock.advance(4.4);
    if (expected.isEmpty()) {
        QTest::qWait(50);
        QVERIFY(!m_pending->reported);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_pending->reported, 10000);
        QCOMPARE(m_pending->text(), expected);
        // After its report the watch must have stopped; a wait left over would go on polling for a
        // finished sign-in.
        QCOMPARE(clock.pendingWaits(), 0);
    }
    // In the background row the sign-in is still waiting and still refers to `clock` and `active`.
    // In the other it has already reported, and cancel() is called all the same.
    cancel();
}

void TestAuthentikSignIn::refresh_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("renewed") << QString() << QStringLiteral("ok");
    QTest::newRow("user lost the CRM group")
        << QStringLiteral("remove-group") << message(LoginError::denied);
    QTest::newRow("refresh tokens revoked")
        << QStringLiteral("revoke") << message(LoginError::response);
    // Rotation: the refresh token of the first refresh is spent.
    QTest::newRow("spent refresh token")
        << QStringLiteral("reuse") << message(LoginError::response);
}

void TestAuthentikSignIn::refresh() {
    QFETCH(QString, change);
    QFETCH(QString, expected);
    const QString user =
        Idp::createUser({{"name", "Обновляемый"},
                         {"groups", QJsonArray{"corvane_crm_employee", "corvane_crm_admin"}}});
    m_browser->setUser(user);
    const Outcome signedIn = signIn();
    QCOMPARE(signedIn.text(), QStringLiteral("ok"));
    const Session &first = *signedIn.session;
    QCOMPARE(first.account.role, CRMAccount::Role::administrator);

    // Both groups go in this case. Without only the administrator group the user would be an
    // employee and the refresh would succeed.
    if (change == u"remove-group")
        Idp::removeGroup(user, QStringLiteral("corvane_crm_admin"));
    if (change == u"remove-group")
        Idp::removeGroup(user, QStringLiteral("corvane_crm_employee"));
    // One sign-in has issued one refresh token, so exactly one is revoked. Any other count would
    // mean that the test did not set up what it claims.
    if (change == u"revoke")
        QCOMPARE(Idp::revokeRefreshTokens(user), 1);
    // Spends the token of the first session. The refresh below then presents the same one a second
    // time and must be refused.
    if (change == u"reuse")
        QCOMPARE(refresh(first).text(), QStringLiteral("ok"));

    const Outcome renewed = refresh(first);
    QCOMPARE(renewed.text(), expected);
    if (expected != u"ok")
        return;
    const Session &second = *renewed.session;
    QCOMPARE(second.subject, first.subject);
    // The nonce of the original sign-in is carried along, so that later refreshes still have it.
    QCOMPARE(second.nonce, first.nonce);
    QCOMPARE(second.issuer(), first.issuer());
    QCOMPARE(second.provider.userinfo, first.provider.userinfo);
    QCOMPARE(second.account, first.account);
    QVERIFY(second.accessToken != first.accessToken);
    // The provider rotates refresh tokens.
    QVERIFY(!second.refreshToken.isEmpty());
    QVERIFY(second.refreshToken != first.refreshToken);
    // Not strictly later: expiry may be stamped in whole seconds, and a sign-in and a refresh
    // within one second can end together.
    QVERIFY(second.expiresAt >= first.expiresAt);

    // A role computed afresh: the administrator group is gone at the next refresh.
    Idp::removeGroup(user, QStringLiteral("corvane_crm_admin"));
    // Must start from `second`: the token in `first` was spent by the refresh above.
    const Outcome third = refresh(second);
    QCOMPARE(third.text(), QStringLiteral("ok"));
    QCOMPARE(third.session->account.role, CRMAccount::Role::employee);
    QCOMPARE(third.session->account.groups, QStringList{"corvane_crm_employee"});
}

// Returns an empty string on success and otherwise the reason, which the caller shows when it
// skips the row.
QString TestAuthentikSignIn::useDemoProvider() {
    // All four variables are needed: the issuer, the authority's certificate, the accounts and the
    // configuration. The first one missing is named in the reason.
    for (const char *name : {"CRM_DEMO_IDP_ISSUER", "CRM_DEMO_CA_CERT", "CRM_DEMO_ACCOUNTS",
                             "CRM_DEMO_AUTHENTIK_JSON"}) {
        if (qEnvironmentVariableIsEmpty(name))
            return QStringLiteral("%1 is not set: the demo provider service is not running")
                .arg(QString::fromLatin1(name));
    }
    const QString configuration =
        m_bundle.path() + QStringLiteral("/share/corvane-crm/authentik.json");
    // QFile::copy does not overwrite, and init has just written a configuration to this place.
    QFile::remove(configuration);
    if (!QFile::copy(qEnvironmentVariable("CRM_DEMO_AUTHENTIK_JSON"), configuration))
        return QStringLiteral("cannot copy the demo's authentik.json");
    // The old browser must be gone before the new one is made. Assigning alone would build the new
    // one first and then destroy the old, which takes the https handler with it.
    m_browser.reset();
    m_browser = std::make_unique<TestBrowser>(
        QSslCertificate::fromPath(qEnvironmentVariable("CRM_DEMO_CA_CERT"), QSsl::Pem));
    return {};
}

void TestAuthentikSignIn::demoProvider_data() {
    QTest::addColumn<QString>("login");    // empty: the test header names the user instead
    QTest::addColumn<QString>("password"); // empty: the account's own
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<bool>("trustDemoCa");
    QTest::addColumn<QString>("expected");    // empty: the sign-in is still waiting
    QTest::addColumn<QString>("browserStop"); // where the browser stopped; empty: at the callback
    QTest::addColumn<CRMAccount::Role>("role");

    // These hide the user names of the same spelling declared at the top; in this table the words
    // mean roles.
    const auto employee = CRMAccount::Role::employee;
    const auto administrator = CRMAccount::Role::administrator;
    QTest::newRow("administrator")
        << "admin" << QString() << Behaviour::Follow << true << "ok" << QString() << administrator;
    QTest::newRow("employee") << "employee" << QString() << Behaviour::Follow << true << "ok"
                              << QString() << employee;
    // The provider shows its form again and the browser stops there. The program hears nothing and
    // goes on waiting, so the expected text is empty and the stop is checked in the browser.
    QTest::newRow("wrong password")
        << "admin"
        << "not-the-password" << Behaviour::Follow << true << QString()
        << QStringLiteral("Неверный логин или пароль.") << administrator;
    QTest::newRow("consent refused") << "employee" << QString() << Behaviour::Deny << true
                                     << message(LoginError::denied) << QString() << employee;
    // The demo has none of the test surface: the header names nobody, the sign-in form stays.
    QTest::newRow("test header") << QString() << QString() << Behaviour::Follow << true << QString()
                                 << QStringLiteral("name=\"password\"") << administrator;
    // This build is configured as a release is: without extra trusted roots.
    QTest::newRow("build without the demo CA")
        << "admin" << QString() << Behaviour::Follow << false << message(LoginError::provider)
        << QString() << administrator;
}

// Signs in through the program's sign-in code against the demo's provider, as a person does on
// its pages.
void TestAuthentikSignIn::demoProvider() {
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(Behaviour, behaviour);
    QFETCH(bool, trustDemoCa);
    QFETCH(QString, expected);
    QFETCH(QString, browserStop);
    QFETCH(CRMAccount::Role, role);
    const QString problem = useDemoProvider();
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    // If the build brought authorities of its own, the row without the demo's CA could succeed and
    // prove nothing.
    QVERIFY(HttpsClient::builtInAuthorities().isEmpty());

    QFile file(qEnvironmentVariable("CRM_DEMO_ACCOUNTS"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject account;
    const QJsonArray accounts = QJsonDocument::fromJson(file.readAll())["accounts"].toArray();
    for (const QJsonValue value : accounts) {
        // With no login in the row, the account "admin" is still looked up, so the check below
        // that an account was found holds for that row too.
        if (value["login"].toString() == (login.isEmpty() ? QStringLiteral("admin") : login))
            account = value.toObject();
    }
    QVERIFY2(!account.isEmpty(), qPrintable(login));
    // With no login, the browser only names the user in a header and fills in no form. A provider
    // that honoured the header would let it through.
    if (login.isEmpty())
        m_browser->setUser(QStringLiteral("admin"));
    else
        m_browser->setCredentials(login,
                                  password.isEmpty() ? account["password"].toString() : password);
    m_browser->setBehaviour(behaviour);
    // Built from scratch and not from trustingEnvironment(), whose authorities belong to the test
    // provider. In the row without the demo's CA nothing is set.
    AuthentikLogin::SignInEnvironment environment;
    if (trustDemoCa) {
        QFile authority(qEnvironmentVariable("CRM_DEMO_CA_CERT"));
        QVERIFY(authority.open(QIODevice::ReadOnly));
        environment.transport.authorities = authority.readAll();
    }

    const LoginOperations::Cancel cancel = startSignIn(environment);
    // The rows where the browser gets stuck on a page: it is finished, it never reached the
    // callback, and the sign-in is still pending. It is cancelled before the row ends.
    if (expected.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(m_browser->isDone(), 30000);
        QVERIFY2(m_browser->failure().contains(browserStop), qPrintable(m_browser->failure()));
        QVERIFY(m_browser->callbackUrl().isEmpty());
        QTest::qWait(100);
        QVERIFY(!m_pending->reported);
        cancel();
        return;
    }
    // A sign-in that never reports is most often explained by where the browser stopped, so that
    // is the text shown on a timeout.
    QTRY_VERIFY2_WITH_TIMEOUT(m_pending->reported, qPrintable(m_browser->failure()), 30000);
    QCOMPARE(m_pending->text(), expected);
    if (expected != u"ok")
        return;
    const Session &session = *m_pending->session;
    QCOMPARE(session.issuer(), qEnvironmentVariable("CRM_DEMO_IDP_ISSUER"));
    QCOMPARE(session.account.name, account["name"].toString());
    QStringList groups;
    for (const QJsonValue group : account["groups"].toArray())
        groups.append(group.toString());
    // The accounts file lists groups in its own order, while the session's are sorted. This sort
    // goes by UTF-16 units and agrees with the program's order as long as no name has characters
    // above the basic plane.
    groups.sort();
    QCOMPARE(session.account.groups, groups);
    QCOMPARE(session.account.role, role);
    QVERIFY(!session.analysisAPI);
    QCOMPARE(m_browser->callbackStatus(), 200);
}

void TestAuthentikSignIn::discoveryOfAScriptedProvider_data() {
    QTest::addColumn<QString>("issuerPath");
    QTest::addColumn<QString>("discoveryPath");
    // The port is known only once the peer listens, after the table has been built, so a
    // placeholder is filled in by the test.
    QTest::addColumn<QString>("tokenEndpoint"); // "{port}" stands for the peer's port
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<QString>("expected");

    const QString wellKnown = QStringLiteral("/.well-known/openid-configuration");
    const QString token = QStringLiteral("https://127.0.0.1:{port}/token");
    QTest::newRow("issuer without a path") << QString() << wellKnown << token << false << "ok";
    // With or without its closing slash, this issuer leads to one discovery address. Plain joining
    // would give "crm//.well-known" here, and the peer has no reply set for that.
    QTest::newRow("issuer path with its slash")
        << "/application/o/crm/"
        << "/application/o/crm" + wellKnown << token << false << "ok";
    QTest::newRow("issuer path without a slash")
        << "/application/o/crm"
        << "/application/o/crm" + wellKnown << token << false << "ok";
    // Without a port, https means 443, which is not the peer's. An endpoint must share the
    // issuer's port as well as its host.
    QTest::newRow("endpoint on port 443 of the same host")
        << QString() << wellKnown << "https://127.0.0.1/token" << false
        << message(LoginError::provider);
    // "localhost" usually reaches the same machine, but hosts are compared as written, so it
    // counts as another one.
    QTest::newRow("endpoint on another host")
        << QString() << wellKnown << "https://localhost:{port}/token" << false
        << message(LoginError::provider);
    QTest::newRow("endpoint over plain http")
        << QString() << wellKnown << "http://127.0.0.1:{port}/token" << false
        << message(LoginError::provider);
    QTest::newRow("endpoint with a query")
        << QString() << wellKnown << "https://127.0.0.1:{port}/token?x=1" << false
        << message(LoginError::provider);
    QTest::newRow("endpoint with a user")
        << QString() << wellKnown << "https://u@127.0.0.1:{port}/token" << false
        << message(LoginError::provider);
    // A redirect is a wrong answer and not a wrong document, hence a message different from that
    // of the rows above.
    QTest::newRow("discovery answered with a redirect")
        << QString() << wellKnown << token << true << message(LoginError::response);
}

void TestAuthentikSignIn::discoveryOfAScriptedProvider() {
    QFETCH(QString, issuerPath);
    QFETCH(QString, discoveryPath);
    QFETCH(QString, tokenEndpoint);
    QFETCH(bool, redirect);
    QFETCH(QString, expected);
    ScriptedHttpsServer server;
    QVERIFY2(server.isListening(), qPrintable(server.errorString()));
    const QString origin = server.url(QString()).toString();
    // The configuration and the document below use the same issuer string, so in these rows the
    // issuer check passes and only the endpoint or the redirect can decide.
    const QString issuer = origin + issuerPath;
    const QJsonObject document{
        {"issuer", issuer},
        {"authorization_endpoint", origin + "/authorize"},
        {"token_endpoint",
         QString(tokenEndpoint).replace("{port}", QString::number(server.port()))},
        {"userinfo_endpoint", origin + "/userinfo"}};
    server.setReply(discoveryPath, redirect
                                       ? ScriptedHttpsServer::Reply::redirect(302, "/elsewhere")
                                       : Scripted::json(document));
    AuthentikLogin::Configuration config;
    config.issuer = issuer;
    config.client_id = Scripted::clientId;

    const auto http = AuthentikLogin::providerSession(
        {ScriptedHttpsServer::authorities(), std::chrono::seconds(10), std::chrono::seconds(20)});
    AuthentikLogin::Provider provider;
    // discover() returns the provider or throws; on a throw `provider` stays empty, and its fields
    // are looked at only in the "ok" rows.
    QCOMPARE(Scripted::outcome([&] { provider = AuthentikLogin::discover(config, *http); }),
             expected);
    // Together the two counts say that one request was made, and to the right address. A followed
    // redirect or an early call to an endpoint would make it two.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests(discoveryPath).size(), 1);
    if (expected == u"ok") {
        QCOMPARE(provider.config.issuer, issuer);
        QCOMPARE(provider.token, server.url(QStringLiteral("/token")));
        QCOMPARE(provider.userinfo, server.url(QStringLiteral("/userinfo")));
    }
}

void TestAuthentikSignIn::exchangeRequests_data() {
    QTest::addColumn<bool>("refresh");
    QTest::addColumn<QByteArray>("body");
    // In "c+1 é" the plus becomes %2B, because a form reader takes a bare "+" for a space. The
    // space becomes %20, and "é" its two UTF-8 bytes, %C3%A9.
    QTest::newRow("code")
        << false
        << QByteArray("client_id=corvane-crm&grant_type=authorization_code&code=c%2B1%20%C3%A9"
                      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Foauth%2Fcallback"
                      "&code_verifier=v-1");
    QTest::newRow("refresh")
        << true
        << QByteArray("client_id=corvane-crm&grant_type=refresh_token&refresh_token=rt-old");
}

// What goes to the token and userinfo endpoints, and nothing else.
void TestAuthentikSignIn::exchangeRequests() {
    QFETCH(bool, refresh);
    QFETCH(QByteArray, body);
    ScriptedHttpsServer server;
    QVERIFY2(server.isListening(), qPrintable(server.errorString()));
    const AuthentikLogin::Provider provider = Scripted::provider(server);
    // The peer's answers are complete and valid, so both requests are made and the test can look
    // at what was sent.
    server.setReply(QStringLiteral("/token"),
                    Scripted::json(Scripted::tokens(provider.config.issuer, {}, {})));
    server.setReply(QStringLiteral("/userinfo"), Scripted::json(Scripted::profile({})));
    const Session previous = Scripted::previousSession(provider);
    const auto http = AuthentikLogin::providerSession(
        {ScriptedHttpsServer::authorities(), std::chrono::seconds(10), std::chrono::seconds(20)});

    if (refresh) {
        QCOMPARE(AuthentikLogin::refresh(previous, *http).refreshToken, QStringLiteral("rt-new"));
    } else {
        // A list and not a map, since the order of the fields shows in the body. The client_id is
        // absent here and yet expected first: exchange() adds it.
        const QList<std::pair<QString, QString>> fields{
            {"grant_type", "authorization_code"},
            {"code", "c+1 é"},
            {"redirect_uri", "http://127.0.0.1:5000/oauth/callback"},
            {"code_verifier", "v-1"}};
        QCOMPARE(
            AuthentikLogin::exchange(provider, fields, Scripted::nonce, nullptr, *http).subject,
            Scripted::subject);
    }

    const QList<ScriptedHttpsServer::Request> requests = server.requests();
    // Two requests and no more, in this order: the profile can be asked for only with the access
    // token from the first answer.
    QCOMPARE(requests.size(), 2);
    const ScriptedHttpsServer::Request &token = requests[0];
    QCOMPARE(token.path(), QStringLiteral("/token"));
    QCOMPARE(token.method, QByteArray("POST"));
    QCOMPARE(token.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(token.headerValues("Accept"), QList<QByteArray>{"application/json"});
    // The client identifies itself by the client_id in the body alone. No secret or other
    // credential goes along in a header.
    QVERIFY(token.header("Authorization").isEmpty());
    QCOMPARE(token.body, body);
    const ScriptedHttpsServer::Request &userinfo = requests[1];
    QCOMPARE(userinfo.path(), QStringLiteral("/userinfo"));
    QCOMPARE(userinfo.method, QByteArray("GET"));
    // The access token is sent exactly as received; escaping its "+", "/" or "~" would make it a
    // different token.
    QCOMPARE(userinfo.header("Authorization"), QByteArray("Bearer at-1.x_y~z+/"));
    QCOMPARE(userinfo.headerValues("Accept"), QList<QByteArray>{"application/json"});
}

void TestAuthentikSignIn::exchangeChecks_data() {
    QTest::addColumn<bool>("refresh");
    QTest::addColumn<QJsonObject>("tokenChanges");
    QTest::addColumn<QJsonObject>("claimChanges");
    QTest::addColumn<QJsonObject>("profileChanges");
    QTest::addColumn<QString>("redirected"); // the endpoint that answers with a redirect
    QTest::addColumn<QString>("expected");
    const QString response = message(LoginError::response);
    const QString removed = Scripted::removed;
    const double now = QDateTime::currentSecsSinceEpoch();
    // The return type has to be spelled out. A lambda would otherwise return the QTestData by
    // value, and it cannot be copied.
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

    row("sign-in") << false << QJsonObject() << QJsonObject() << QJsonObject() << QString() << "ok";
    row("refresh") << true << QJsonObject() << QJsonObject() << QJsonObject() << QString() << "ok";
    // The token type is compared without regard to case, whereas another type, as in the next row,
    // is refused.
    row("token type in lower case") << false << QJsonObject{{"token_type", "bearer"}}
                                    << QJsonObject() << QJsonObject() << QString() << "ok";
    row("token type not Bearer") << false << QJsonObject{{"token_type", "DPoP"}} << QJsonObject()
                                 << QJsonObject() << QString() << response;
    row("access token with a space") << false << QJsonObject{{"access_token", "at 1"}}
                                     << QJsonObject() << QJsonObject() << QString() << response;
    // "=" may only close the token, as padding does. "at=1" is refused for what follows the sign,
    // while "at1==" in the next row passes.
    row("access token with a character after =")
        << false << QJsonObject{{"access_token", "at=1"}} << QJsonObject() << QJsonObject()
        << QString() << response;
    row("access token ending in ==") << false << QJsonObject{{"access_token", "at1=="}}
                                     << QJsonObject() << QJsonObject() << QString() << "ok";
    row("empty access token") << false << QJsonObject{{"access_token", ""}} << QJsonObject()
                              << QJsonObject() << QString() << response;
    row("sign-in without refresh token") << false << QJsonObject{{"refresh_token", removed}}
                                         << QJsonObject() << QJsonObject() << QString() << response;
    row("sign-in without ID token") << false << QJsonObject{{"id_token", removed}} << QJsonObject()
                                    << QJsonObject() << QString() << response;
    // A refresh may leave out the refresh token, and then the old one goes on being used. At
    // sign-in there is no old one, so the same answer is refused there.
    row("refresh without refresh token keeps the old one")
        << true << QJsonObject{{"refresh_token", removed}} << QJsonObject() << QJsonObject()
        << QString() << "ok";
    row("refresh without ID token") << true << QJsonObject{{"id_token", removed}} << QJsonObject()
                                    << QJsonObject() << QString() << "ok";
    // An empty string is a value, and a wrong one; null in the next row counts as leaving the
    // member out. Treating the empty string as absent would hide a broken answer.
    row("refresh with an empty refresh token")
        << true << QJsonObject{{"refresh_token", ""}} << QJsonObject() << QJsonObject() << QString()
        << response;
    row("refresh token null keeps the old one")
        << true << QJsonObject{{"refresh_token", QJsonValue::Null}} << QJsonObject()
        << QJsonObject() << QString() << "ok";
    // The lifetime has to be a whole number above zero and a JSON number: this row and the next
    // three each break one of these conditions.
    row("expires_in of 0") << false << QJsonObject{{"expires_in", 0}} << QJsonObject()
                           << QJsonObject() << QString() << response;
    row("expires_in below 0") << false << QJsonObject{{"expires_in", -60}} << QJsonObject()
                              << QJsonObject() << QString() << response;
    row("expires_in with a fraction") << false << QJsonObject{{"expires_in", 60.5}} << QJsonObject()
                                      << QJsonObject() << QString() << response;
    row("expires_in as text") << false << QJsonObject{{"expires_in", "3600"}} << QJsonObject()
                              << QJsonObject() << QString() << response;
    row("ID token ending first bounds the session")
        << false << QJsonObject() << QJsonObject{{"exp", now + 100}} << QJsonObject() << QString()
        << "ok";
    // 1e19 seconds is beyond a 64-bit signed integer, whose limit is about 9.22e18, so it cannot
    // simply be converted. The access token's hour then bounds the session.
    row("ID token valid for ages") << false << QJsonObject() << QJsonObject{{"exp", 1e19}}
                                   << QJsonObject() << QString() << "ok";
    row("ID token refused") << false << QJsonObject() << QJsonObject{{"nonce", "another"}}
                            << QJsonObject() << QString() << response;
    // The profile is changed too, so token and profile agree with each other. Only the comparison
    // with the subject of the earlier session can notice the exchange of users.
    row("refreshed ID token of another subject")
        << true << QJsonObject() << QJsonObject{{"sub", "user-2"}} << QJsonObject{{"sub", "user-2"}}
        << QString() << response;
    row("profile of another subject") << false << QJsonObject() << QJsonObject()
                                      << QJsonObject{{"sub", "user-2"}} << QString() << response;
    row("refreshed profile of another subject")
        << true << QJsonObject() << QJsonObject() << QJsonObject{{"sub", "user-2"}} << QString()
        << response;
    // A profile that lacks groups is a malformed answer. One that has groups, none of them the
    // CRM's, is a valid answer about a user without access, so the next row expects the other
    // message.
    row("profile without groups") << false << QJsonObject() << QJsonObject()
                                  << QJsonObject{{"groups", removed}} << QString() << response;
    row("profile in no CRM group")
        << false << QJsonObject() << QJsonObject() << QJsonObject{{"groups", QJsonArray{"sales"}}}
        << QString() << message(LoginError::denied);
    row("token endpoint redirects")
        << false << QJsonObject() << QJsonObject() << QJsonObject() << "/token" << response;
    row("userinfo endpoint redirects")
        << false << QJsonObject() << QJsonObject() << QJsonObject() << "/userinfo" << response;
}

// The token and userinfo answers a real provider would not send, from a scripted one.
void TestAuthentikSignIn::exchangeChecks() {
    QFETCH(bool, refresh);
    QFETCH(QJsonObject, tokenChanges);
    QFETCH(QJsonObject, claimChanges);
    QFETCH(QJsonObject, profileChanges);
    QFETCH(QString, redirected);
    QFETCH(QString, expected);
    ScriptedHttpsServer server;
    QVERIFY2(server.isListening(), qPrintable(server.errorString()));
    const AuthentikLogin::Provider provider = Scripted::provider(server);
    // Before the ID token is stamped: its lifetime counts from then.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // Kept in a variable because the expectations below are read from the very answer that was
    // sent, changes included.
    const QJsonObject tokens = Scripted::tokens(provider.config.issuer, tokenChanges, claimChanges);
    server.setReply(QStringLiteral("/token"), Scripted::json(tokens));
    server.setReply(QStringLiteral("/userinfo"), Scripted::json(Scripted::profile(profileChanges)));
    // Set after the ordinary replies, so the redirect takes the place of one of them.
    if (!redirected.isEmpty()) {
        server.setReply(redirected, ScriptedHttpsServer::Reply::redirect(
                                        302, server.url(QStringLiteral("/elsewhere")).toEncoded()));
    }
    const Session previous = Scripted::previousSession(provider);
    const auto http = AuthentikLogin::providerSession(
        {ScriptedHttpsServer::authorities(), std::chrono::seconds(10), std::chrono::seconds(20)});

    Session session;
    // The session is assigned inside the call. If that throws, it keeps its defaults, and the
    // function returns before looking at it.
    QCOMPARE(Scripted::outcome([&] {
                 session = refresh
                               ? AuthentikLogin::refresh(previous, *http)
                               : AuthentikLogin::exchange(provider,
                                                          {{"grant_type", "authorization_code"}},
                                                          Scripted::nonce, nullptr, *http);
             }),
             expected);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // Checked for each row, before the early return: a redirect must end the exchange. Following
    // it would carry the code or the access token to an address that the provider's configuration
    // does not name.
    QVERIFY(server.requests(QStringLiteral("/elsewhere")).isEmpty());
    if (expected != u"ok")
        return;

    QCOMPARE(session.subject, Scripted::subject);
    QCOMPARE(session.nonce, Scripted::nonce);
    QCOMPARE(session.accessToken, tokens.value("access_token").toString());
    // isString() is false both for null and for a removed member, the two cases in which the old
    // token has to be kept.
    QCOMPARE(session.refreshToken, tokens.value("refresh_token").isString()
                                       ? tokens.value("refresh_token").toString()
                                       : previous.refreshToken);
    // The earlier of the access token's end and the ID token's.
    QDateTime earliest = wholeSecond(before).addSecs(tokens.value("expires_in").toInteger());
    // The lifetime counts from some moment of the call, so with 3600 seconds the end lies between
    // `before` and `after`, each plus an hour.
    QDateTime latest = after.addSecs(tokens.value("expires_in").toInteger());
    // Leaves out the row with 1e19, whose conversion to qint64 below would be out of range. There
    // the access token alone sets the bounds.
    if (claimChanges.contains("exp") && claimChanges.value("exp").toDouble() < 1e12) {
        earliest = std::min(earliest, QDateTime::fromSecsSinceEpoch(
                                          qint64(claimChanges.value("exp").toDouble()), Qt::UTC));
        // An ID token's end is a fixed moment and not an interval. With one 100 seconds ahead,
        // `earliest` has just become that moment, and this brings `latest` down to it, so the
        // session must end exactly then.
        latest = std::min(latest, earliest);
    }
    QVERIFY2(session.expiresAt >= earliest && session.expiresAt <= latest,
             qPrintable(session.expiresAt.toString(Qt::ISODateWithMs)));
    // Holds for each accepted answer, short-lived or not: a refresh planned at or after the end
    // would leave the user with an expired session.
    QVERIFY(session.refreshAt < session.expiresAt);
}

QTEST_MAIN(TestAuthentikSignIn)
#include "tst_authentiksignin.moc"
