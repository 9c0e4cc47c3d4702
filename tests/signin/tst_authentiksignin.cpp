#include "FakeClock.h"
#include "TestBrowser.h"
#include "TestEnvironment.h"
#include "TestIdentityProvider.h"

#include "signin/AuthentikSignIn.h"
#include "signin/CancellationError.h"
#include "signin/LoginError.h"

#include <QJsonArray>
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
    bool reported = false;
    std::optional<Session> session;
    std::exception_ptr error;

    // The callback that records into `outcome`.
    static LoginOperations::Outcome recorder(const std::shared_ptr<Outcome> &outcome)
    {
        return [outcome](std::optional<Session> session, std::exception_ptr error) {
            outcome->reported = true;
            outcome->session = std::move(session);
            outcome->error = error;
        };
    }

    QString text() const
    {
        if (!error)
            return session ? QStringLiteral("ok") : QStringLiteral("nothing");
        try {
            std::rethrow_exception(error);
        } catch (const LoginError &login) {
            return login.localizedDescription();
        } catch (const CancellationError &) {
            return QStringLiteral("cancelled");
        } catch (const std::exception &other) {
            return QStringLiteral("unexpected: ") + QString::fromLocal8Bit(other.what());
        }
    }
};

QString message(LoginError::Kind kind)
{
    return LoginError::errorDescription(kind);
}

const QRegularExpression randomValuePattern(QStringLiteral("\\A[A-Za-z0-9_-]{43}\\z"));

AuthentikLogin::ProviderTransport trustingTestCa()
{
    AuthentikLogin::ProviderTransport transport;
    transport.authorities = Idp::caCertificates();
    return transport;
}

AuthentikLogin::SignInEnvironment trustingEnvironment()
{
    AuthentikLogin::SignInEnvironment environment;
    environment.transport = trustingTestCa();
    return environment;
}

const QString employee = QString::fromLatin1(Idp::employee);
const QString administrator = QString::fromLatin1(Idp::administrator);
const QString outsider = QString::fromLatin1(Idp::outsider);

} // namespace

class TestAuthentikSignIn : public QObject {
    Q_OBJECT

private slots:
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
    void callbackWithAnotherStateIsRefused();
    void cancelWhileTheBrowserIsOpenClosesTheListener();
    void browserReturnWatch_data();
    void browserReturnWatch();

    void refresh_data();
    void refresh();

private:
    // Signs in through the test browser and waits for the outcome.
    Outcome signIn(AuthentikLogin::SignInEnvironment environment = trustingEnvironment());
    // Starts a sign-in whose outcome lands in `m_pending`; returns its Cancel.
    LoginOperations::Cancel startSignIn(AuthentikLogin::SignInEnvironment environment = trustingEnvironment());
    Outcome refresh(const Session &session);
    void configure(const QString &issuer);

    QTemporaryDir m_bundle;
    std::unique_ptr<TestBrowser> m_browser;
    std::shared_ptr<Outcome> m_pending;
};

void TestAuthentikSignIn::initTestCase()
{
    TestEnvironment::prepare();
    // A bundle of this test's own: its "authentik.json" names the test provider.
    const QString problem = Idp::useAsBundle(m_bundle.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestAuthentikSignIn::init()
{
    configure(Idp::issuer());
    m_browser = std::make_unique<TestBrowser>(Idp::caCertificates());
}

void TestAuthentikSignIn::cleanup()
{
    // Before the next one registers: a browser going away takes the https handler with it.
    m_browser.reset();
}

void TestAuthentikSignIn::configure(const QString &issuer)
{
    Idp::writeConfiguration(m_bundle.path(), issuer);
}

LoginOperations::Cancel TestAuthentikSignIn::startSignIn(AuthentikLogin::SignInEnvironment environment)
{
    m_pending = std::make_shared<Outcome>();
    return AuthentikLogin::signIn(Outcome::recorder(m_pending), std::move(environment));
}

Outcome TestAuthentikSignIn::signIn(AuthentikLogin::SignInEnvironment environment)
{
    const LoginOperations::Cancel cancel = startSignIn(std::move(environment));
    if (!QTest::qWaitFor([this] { return m_pending->reported; }, 30000))
        cancel();
    return *m_pending;
}

Outcome TestAuthentikSignIn::refresh(const Session &session)
{
    auto outcome = std::make_shared<Outcome>();
    const LoginOperations::Cancel cancel =
        AuthentikLogin::refresh(session, Outcome::recorder(outcome), trustingTestCa());
    if (!QTest::qWaitFor([&] { return outcome->reported; }, 30000))
        cancel();
    return *outcome;
}

void TestAuthentikSignIn::pkceChallengeOfTheRfcExample()
{
    // RFC 7636, appendix B.
    QCOMPARE(AuthentikLogin::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
             QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

void TestAuthentikSignIn::randomValuesAreFreshBase64url()
{
    const QString first = AuthentikLogin::randomValue();
    const QString second = AuthentikLogin::randomValue();
    QVERIFY2(randomValuePattern.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(randomValuePattern.match(second).hasMatch(), qPrintable(second));
    QVERIFY(first != second);
}

void TestAuthentikSignIn::accountGroups_data()
{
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
    QTest::newRow("capitals before small letters") << QStringList{"b", "B", "a"}
                                                   << QStringList{"B", "a", "b"};
}

void TestAuthentikSignIn::accountGroups()
{
    QFETCH(QStringList, groups);
    QFETCH(QStringList, expected);
    QCOMPARE(AuthentikLogin::accountGroups(groups), expected);
}

void TestAuthentikSignIn::signInGivesTheAccount_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QJsonObject>("profile"); // a user of this test's own when not empty
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<CRMAccount::Role>("role");

    QTest::newRow("employee") << employee << QJsonObject() << QStringLiteral("Ирина Сотрудникова")
                              << QStringList{"corvane_crm_employee", "sales"} << CRMAccount::Role::employee;
    QTest::newRow("administrator")
        << administrator << QJsonObject() << QStringLiteral("Админ Админов")
        << QStringList{"corvane_crm_admin", "corvane_crm_employee", "support"}
        << CRMAccount::Role::administrator;
    QTest::newRow("groups repeated and unordered")
        << QString() << QJsonObject{{"name", "Пётр"}, {"groups", QJsonArray{"zeta", "corvane_crm_employee", "alpha", "zeta"}}}
        << QStringLiteral("Пётр") << QStringList{"alpha", "corvane_crm_employee", "zeta"}
        << CRMAccount::Role::employee;
    QTest::newRow("administrator group in capitals does not count")
        << QString() << QJsonObject{{"name", "Ольга"}, {"groups", QJsonArray{"CORVANE_CRM_ADMIN", "corvane_crm_employee"}}}
        << QStringLiteral("Ольга") << QStringList{"CORVANE_CRM_ADMIN", "corvane_crm_employee"}
        << CRMAccount::Role::employee;
    QTest::newRow("blank name gives the trimmed user name")
        << QString() << QJsonObject{{"name", " \n "}, {"preferred_username", "  olga.k \t"}, {"email", "o@corvane.test"}, {"groups", QJsonArray{"corvane_crm_admin"}}}
        << QStringLiteral("olga.k") << QStringList{"corvane_crm_admin"} << CRMAccount::Role::administrator;
    QTest::newRow("only an e-mail")
        << QString() << QJsonObject{{"email", "anna@corvane.test"}, {"groups", QJsonArray{"corvane_crm_employee"}}}
        << QStringLiteral("anna@corvane.test") << QStringList{"corvane_crm_employee"} << CRMAccount::Role::employee;
    QTest::newRow("no name at all")
        << QString() << QJsonObject{{"groups", QJsonArray{"corvane_crm_employee"}}}
        << QStringLiteral("Учётная запись Authentik") << QStringList{"corvane_crm_employee"}
        << CRMAccount::Role::employee;
}

void TestAuthentikSignIn::signInGivesTheAccount()
{
    QFETCH(QString, user);
    QFETCH(QJsonObject, profile);
    QFETCH(QString, name);
    QFETCH(QStringList, groups);
    QFETCH(CRMAccount::Role, role);
    if (user.isEmpty())
        user = Idp::createUser(profile);
    m_browser->setUser(user);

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
    QVERIFY(session.expiresAt <= QDateTime::currentDateTimeUtc().addSecs(3600));
    QCOMPARE(session.refreshAt.msecsTo(session.expiresAt), 60'000);

    // The browser came back to the listener and was told to return to the application.
    QCOMPARE(m_browser->callbackStatus(), 200);
    QVERIFY(QString::fromUtf8(m_browser->callbackBody()).contains(u"Вернитесь в Corvane CRM."));
}

void TestAuthentikSignIn::authorizationRequestCarriesPkceStateAndNonce()
{
    QCOMPARE(signIn().text(), QStringLiteral("ok"));
    QCOMPARE(signIn().text(), QStringLiteral("ok"));
    const QList<QUrl> opened = m_browser->openedUrls();
    QCOMPARE(opened.size(), 2);

    QStringList states;
    for (const QUrl &url : opened) {
        QCOMPARE(url.toString(QUrl::RemoveQuery), Idp::issuer() + QStringLiteral("/auth"));
        const QString query = url.query(QUrl::FullyEncoded);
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
        QVERIFY2(QRegularExpression(QStringLiteral("\\Ahttp%3A%2F%2F127\\.0\\.0\\.1%3A[0-9]+%2Foauth%2Fcallback\\z"))
                     .match(values["redirect_uri"]).hasMatch(),
                 qPrintable(values["redirect_uri"]));
        QCOMPARE(values["response_type"], QStringLiteral("code"));
        QCOMPARE(values["scope"], QStringLiteral("openid%20profile%20email%20offline_access"));
        QCOMPARE(values["code_challenge_method"], QStringLiteral("S256"));
        for (const char *random : {"state", "nonce", "code_challenge"})
            QVERIFY2(randomValuePattern.match(values[random]).hasMatch(), random);
        QVERIFY(values["state"] != values["nonce"]);
        states.append(values["state"]);
    }
    QVERIFY(states[0] != states[1]);
}

void TestAuthentikSignIn::idTokenExpiryBoundsTheSession()
{
    // The access token lives an hour, the ID token 100 seconds: the session ends with the
    // ID token and is refreshed a fifth of its remaining life before the end.
    m_browser->setUser(Idp::createUser(
        {{"name", "Краткий"}, {"groups", QJsonArray{"corvane_crm_employee"}}, {"id_token_ttl", 100}}));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Outcome outcome = signIn();
    QCOMPARE(outcome.text(), QStringLiteral("ok"));
    const qint64 lifetime = before.msecsTo(outcome.session->expiresAt);
    QVERIFY2(lifetime > 90'000 && lifetime <= 101'000, qPrintable(QString::number(lifetime)));
    const qint64 lead = outcome.session->refreshAt.msecsTo(outcome.session->expiresAt);
    QVERIFY2(lead > 17'000 && lead <= 20'200, qPrintable(QString::number(lead)));
}

void TestAuthentikSignIn::signInRefused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<QString>("issuer"); // empty: the provider's own
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<bool>("browserInstalled");
    QTest::addColumn<QString>("expected");

    QTest::newRow("user in no CRM group")
        << outsider << Behaviour::Follow << QString() << true << true << message(LoginError::denied);
    QTest::newRow("provider refuses the authorization")
        << employee << Behaviour::Deny << QString() << true << true << message(LoginError::denied);
    QTest::newRow("ID token with another nonce")
        << employee << Behaviour::ChangeNonce << QString() << true << true << message(LoginError::response);
    QTest::newRow("code issued for another PKCE challenge")
        << employee << Behaviour::ForeignCode << QString() << true << true << message(LoginError::response);
    QTest::newRow("discovery issuer with a trailing slash")
        << employee << Behaviour::Follow << Idp::variantIssuer("issuer-slash") << true << true
        << message(LoginError::provider);
    QTest::newRow("discovery names another issuer")
        << employee << Behaviour::Follow << Idp::variantIssuer("issuer-foreign") << true << true
        << message(LoginError::provider);
    QTest::newRow("untrusted certificate")
        << employee << Behaviour::Follow << QString() << false << true << message(LoginError::provider);
    QTest::newRow("issuer over plain http")
        << employee << Behaviour::Follow << QString(Idp::issuer()).replace("https:", "http:") << true
        << true << message(LoginError::configuration);
    QTest::newRow("no browser") << employee << Behaviour::Follow << QString() << true << false
                                << message(LoginError::browser);
}

void TestAuthentikSignIn::signInRefused()
{
    QFETCH(QString, user);
    QFETCH(Behaviour, behaviour);
    QFETCH(QString, issuer);
    QFETCH(bool, trustTestCa);
    QFETCH(bool, browserInstalled);
    QFETCH(QString, expected);
    if (!issuer.isEmpty())
        configure(issuer);
    m_browser->setUser(user);
    m_browser->setBehaviour(behaviour);
    if (!browserInstalled)
        m_browser.reset();
    AuthentikLogin::SignInEnvironment environment = trustingEnvironment();
    // Without the test CA the system's store decides, and it knows nothing of the test CA.
    if (!trustTestCa)
        environment.transport.authorities.reset();

    const Outcome outcome = signIn(environment);
    QVERIFY(outcome.reported);
    QCOMPARE(outcome.text(), expected);
    QVERIFY(!outcome.session);
}

void TestAuthentikSignIn::callbackWithAnotherStateIsRefused()
{
    // The callback comes back with the nonce where the state belongs: the listener refuses it
    // and the sign-in goes on waiting for the real one.
    m_browser->setBehaviour(Behaviour::SwapState);
    const LoginOperations::Cancel cancel = startSignIn();
    QTRY_VERIFY_WITH_TIMEOUT(m_browser->isDone(), 30000);
    QCOMPARE(m_browser->failure(), QString());
    QCOMPARE(m_browser->callbackStatus(), 400);
    QVERIFY(QString::fromUtf8(m_browser->callbackBody()).contains(u"Запрос входа не принят."));
    QTest::qWait(100);
    QVERIFY(!m_pending->reported);
    cancel();
    QTest::qWait(50);
    QVERIFY(!m_pending->reported);
}

void TestAuthentikSignIn::cancelWhileTheBrowserIsOpenClosesTheListener()
{
    m_browser->setBehaviour(Behaviour::NeverReturn);
    const LoginOperations::Cancel cancel = startSignIn();
    QTRY_VERIFY_WITH_TIMEOUT(!m_browser->heldCallback().isEmpty(), 30000);
    cancel();
    QTest::qWait(50);
    QVERIFY(!m_pending->reported);

    // The code that arrives now finds nothing listening.
    m_browser->deliverHeldCallback();
    QTRY_VERIFY_WITH_TIMEOUT(m_browser->isDone(), 30000);
    QCOMPARE(m_browser->callbackStatus(), 0);
    QVERIFY(!m_pending->reported);
}

void TestAuthentikSignIn::browserReturnWatch_data()
{
    QTest::addColumn<bool>("activeAtOpen");
    QTest::addColumn<QString>("expected"); // empty: the sign-in goes on waiting
    QTest::newRow("back in the application without a callback") << true << message(LoginError::noCallback);
    QTest::newRow("started in the background: no watch") << false << QString();
}

void TestAuthentikSignIn::browserReturnWatch()
{
    QFETCH(bool, activeAtOpen);
    QFETCH(QString, expected);
    FakeClock clock;
    bool active = activeAtOpen;
    AuthentikLogin::SignInEnvironment environment = trustingEnvironment();
    environment.clock = &clock;
    environment.isActive = [&] { return active; };
    // The user closed the page: the browser never comes back.
    m_browser->setBehaviour(Behaviour::NeverReturn);
    const LoginOperations::Cancel cancel = startSignIn(environment);
    QTRY_VERIFY_WITH_TIMEOUT(!m_browser->heldCallback().isEmpty(), 30000);
    QCOMPARE(clock.pendingWaits(), activeAtOpen ? 1 : 0);

    // Off to the browser, then back in the application for the grace period and a poll more.
    active = false;
    clock.advance(1.0);
    active = true;
    clock.advance(4.4);
    if (expected.isEmpty()) {
        QTest::qWait(50);
        QVERIFY(!m_pending->reported);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_pending->reported, 10000);
        QCOMPARE(m_pending->text(), expected);
        QCOMPARE(clock.pendingWaits(), 0);
    }
    cancel();
}

void TestAuthentikSignIn::refresh_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("renewed") << QString() << QStringLiteral("ok");
    QTest::newRow("user lost the CRM group") << QStringLiteral("remove-group") << message(LoginError::denied);
    QTest::newRow("refresh tokens revoked") << QStringLiteral("revoke") << message(LoginError::response);
    // Rotation: the refresh token of the first refresh is spent.
    QTest::newRow("spent refresh token") << QStringLiteral("reuse") << message(LoginError::response);
}

void TestAuthentikSignIn::refresh()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    const QString user = Idp::createUser(
        {{"name", "Обновляемый"}, {"groups", QJsonArray{"corvane_crm_employee", "corvane_crm_admin"}}});
    m_browser->setUser(user);
    const Outcome signedIn = signIn();
    QCOMPARE(signedIn.text(), QStringLiteral("ok"));
    const Session &first = *signedIn.session;
    QCOMPARE(first.account.role, CRMAccount::Role::administrator);

    if (change == u"remove-group")
        Idp::removeGroup(user, QStringLiteral("corvane_crm_admin"));
    if (change == u"remove-group")
        Idp::removeGroup(user, QStringLiteral("corvane_crm_employee"));
    if (change == u"revoke")
        QCOMPARE(Idp::revokeRefreshTokens(user), 1);
    if (change == u"reuse")
        QCOMPARE(refresh(first).text(), QStringLiteral("ok"));

    const Outcome renewed = refresh(first);
    QCOMPARE(renewed.text(), expected);
    if (expected != u"ok")
        return;
    const Session &second = *renewed.session;
    QCOMPARE(second.subject, first.subject);
    QCOMPARE(second.nonce, first.nonce);
    QCOMPARE(second.issuer(), first.issuer());
    QCOMPARE(second.provider.userinfo, first.provider.userinfo);
    QCOMPARE(second.account, first.account);
    QVERIFY(second.accessToken != first.accessToken);
    // The provider rotates refresh tokens.
    QVERIFY(!second.refreshToken.isEmpty());
    QVERIFY(second.refreshToken != first.refreshToken);
    QVERIFY(second.expiresAt >= first.expiresAt);

    // A role computed afresh: the administrator group is gone at the next refresh.
    Idp::removeGroup(user, QStringLiteral("corvane_crm_admin"));
    const Outcome third = refresh(second);
    QCOMPARE(third.text(), QStringLiteral("ok"));
    QCOMPARE(third.session->account.role, CRMAccount::Role::employee);
    QCOMPARE(third.session->account.groups, QStringList{"corvane_crm_employee"});
}

QTEST_MAIN(TestAuthentikSignIn)
#include "tst_authentiksignin.moc"
