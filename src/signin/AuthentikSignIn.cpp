/*
 * Runs the browser sign-in and the token refresh, both of which end in exchange(), where a Session
 * is built. A sign-in discovers the endpoints, waits for the local listener, opens the browser,
 * waits for the code and trades it for tokens; SignInAttempt tracks these steps in m_phase. A
 * refresh skips all that and goes straight to the token endpoint with the stored refresh token.
 * Network work is handed to BackgroundTasks, and a flag or phase makes sure that an outcome is
 * reported at most once and not after a cancel.
 */
#include "AuthentikSignIn.h"

#include "AuthentikAnswers.h"
#include "AuthentikClaims.h"
#include "CRMAccount.h"
#include "LoginError.h"
#include "net/CancellationError.h"

#include "platform/BackgroundTasks.h"
#include "platform/SecureRandom.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace AuthentikLogin {

namespace {

// 32 bytes become 43 characters without padding, all of them unreserved, so form() leaves them
// unchanged.
QString base64url(const QByteArray &bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The b64token syntax of RFC 6750 for bearer tokens.
bool isBearerToken(const QString &token) {
    // \z, unlike $, does not match before a final line break, so a token ending in one is refused
    // before exchange() puts it into a header.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9._~+/-]+=*\\z"));
    return pattern.match(token).hasMatch();
}

// Rounds down, so a fractional end is never moved later: 100.0015 s becomes 100001 ms. The caller
// must bound the value first, since the cast to qint64 is undefined outside its range.
QDateTime fromEpochSeconds(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000.0)), Qt::UTC);
}

// The first candidate that is not blank wins: a name of two spaces with the preferred_username
// "user1" gives "user1".
QString accountName(const Profile &profile) {
    for (const std::optional<QString> &candidate :
         {profile.name, profile.preferred_username, profile.email}) {
        if (!candidate)
            continue;
        const QString trimmed = candidate->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return fallbackAccountName;
}

// One browser sign-in, from the configuration to the session. Lives on the main thread and
// deletes itself when it has reported or was cancelled; nothing of it outlives the attempt.
class SignInAttempt : public QObject {
public:
    SignInAttempt(LoginOperations::Outcome outcome, SignInEnvironment environment)
        : m_outcome(std::move(outcome))
        , m_environment(std::move(environment)) {
        // Filled in once here, so the later steps can use both without testing for null.
        if (!m_environment.clock)
            m_environment.clock = &ContinuousClock::system();
        if (!m_environment.isActive)
            m_environment.isActive = BrowserReturnWatch::applicationIsActive;
    }

    void start() {
        Configuration config;
        try {
            config = Configuration::load();
        } catch (...) {
            // Reported from the event loop like every other outcome, never from inside signIn().
            QTimer::singleShot(0, this, [this, error = std::current_exception()] { fail(error); });
            // The phase stays `starting`. A cancel before the timer fires sets it to `over`, and
            // report() then drops the error.
            return;
        }
        m_http = providerSession(m_environment.transport);
        m_phase = Phase::discovering;
        // The work captures copies of the session and configuration instead of `this`, so it does
        // not depend on the attempt still existing. The second function does use `this`, which is
        // passed as the context.
        BackgroundTasks::run(
            this, [http = m_http, config] { return discover(config, *http); },
            [this](std::exception_ptr error, Provider provider) {
                if (error)
                    fail(error);
                else
                    discovered(std::move(provider));
            });
    }

    // Ends the attempt without calling the outcome. Repeated calls, or a call after the report, do
    // nothing.
    void cancel() {
        if (m_phase == Phase::over)
            return;
        // Set before end(), so that anything the teardown sets off already finds the attempt over.
        m_phase = Phase::over;
        end();
    }

private:
    // Moves forward only, and `over` can be entered from every other phase. Late results are
    // recognised by comparing the phase with the one they belong to.
    enum class Phase {
        starting,
        discovering,
        waitingForListener,
        waitingForCode,
        exchanging,
        over
    };

    void discovered(Provider provider) {
        // The attempt may have been cancelled while discovery was running.
        if (m_phase != Phase::discovering)
            return;
        m_provider = std::move(provider);
        try {
            // Three independent values: the verifier ties the code to this attempt, the state goes
            // to the callback and into the browser's request, and the nonce is compared with the
            // ID token.
            m_verifier = randomValue();
            m_state = randomValue();
            m_nonce = randomValue();
            m_callback = std::make_unique<LoginCallback>(m_state, m_environment.callbackLimits);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        m_phase = Phase::waitingForListener;
        // Queued, so that takeEvents() runs from the event loop and not inside the callback's own
        // code, which it may cancel.
        connect(
            m_callback.get(), &LoginCallback::updated, this, [this] { takeEvents(); },
            Qt::QueuedConnection);
        // Picks up whatever the callback recorded before the connection existed, for which no
        // signal would arrive.
        takeEvents();
    }

    // Drains the callback's events in the order expected: first `ready`, then `code`. The end is
    // looked at only when no event is left, so a code recorded just before it still counts. An end
    // without an error means a listener failure before the browser was opened, and a cancellation
    // afterwards.
    void takeEvents() {
        while (m_phase == Phase::waitingForListener || m_phase == Phase::waitingForCode) {
            if (const std::optional<LoginCallback::Event> event = m_callback->takeEvent()) {
                if (m_phase == Phase::waitingForListener) {
                    if (event->kind != LoginCallback::Event::Kind::ready) {
                        fail(LoginError(LoginError::listener));
                        return;
                    }
                    // No return here: openBrowser() may have failed or moved the phase on, and the
                    // loop condition decides whether to read further events.
                    openBrowser(event->port);
                } else {
                    if (event->kind == LoginCallback::Event::Kind::code)
                        exchangeCode(event->code);
                    else
                        fail(CancellationError());
                    return;
                }
            } else if (m_callback->hasEnded()) {
                const std::optional<LoginError> error = m_callback->endError();
                if (error)
                    fail(*error);
                else if (m_phase == Phase::waitingForListener)
                    fail(LoginError(LoginError::listener));
                else
                    fail(CancellationError());
                return;
            } else {
                return;
            }
        }
    }

    void openBrowser(quint16 port) {
        // Known only now, because the listener reports its port with `ready`. It is kept because
        // the token request must repeat the same text.
        m_redirectUri = QStringLiteral("http://127.0.0.1:%1/oauth/callback").arg(port);
        const QString query = authorizationQuery(m_provider.config, m_redirectUri, m_state, m_nonce,
                                                 codeChallenge(m_verifier));
        // Asked before the browser opens, since opening it can take the focus away and change the
        // answer.
        const bool wasActive = m_environment.isActive();
        // The "?" can simply be appended, because endpoint() accepted only an address without a
        // query or fragment.
        const QUrl url(m_provider.authorize.toString(QUrl::FullyEncoded) + u'?' + query,
                       QUrl::StrictMode);
        if (!url.isValid() || !QDesktopServices::openUrl(url)) {
            fail(LoginError(LoginError::browser));
            return;
        }
        if (m_phase != Phase::waitingForListener)
            return; // cancelled while the browser was being opened
        m_phase = Phase::waitingForCode;
        if (wasActive) {
            m_watch = std::make_unique<BrowserReturnWatch>(m_callback.get(), *m_environment.clock,
                                                           m_environment.isActive);
        }
    }

    // Stops the watch and the listener before the phase changes; an `updated` signal still queued
    // then finds `exchanging` and takeEvents() does nothing.
    void exchangeCode(const QString &code) {
        stopBrowserStep();
        m_phase = Phase::exchanging;
        const QList<std::pair<QString, QString>> fields{
            {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
            {QStringLiteral("code"), code},
            {QStringLiteral("redirect_uri"), m_redirectUri},
            {QStringLiteral("code_verifier"), m_verifier},
        };
        BackgroundTasks::run(
            this,
            [http = m_http, provider = m_provider, fields, nonce = m_nonce] {
                // The null pointer marks a first sign-in, for which exchange() demands both an ID
                // token and a refresh token.
                return exchange(provider, fields, nonce, nullptr, *http);
            },
            [this](std::exception_ptr error, Session session) {
                if (m_phase != Phase::exchanging)
                    return;
                if (error)
                    fail(error);
                else
                    report(std::move(session), nullptr);
            });
    }

    // Wraps an error object for the overload below. A call that already holds an exception_ptr
    // picks that overload, because a non-template wins an equal match, and so is not wrapped
    // twice.
    template <typename Error>
    void fail(Error error) {
        fail(std::make_exception_ptr(std::move(error)));
    }

    void fail(std::exception_ptr error) { report(std::nullopt, std::move(error)); }

    // The one way to the outcome, with either a session or an error. Teardown comes first, so the
    // receiver runs with the listener and requests already stopped; m_outcome is still alive
    // because end() only schedules the deletion.
    void report(std::optional<Session> session, std::exception_ptr error) {
        if (m_phase == Phase::over)
            return;
        m_phase = Phase::over;
        end();
        m_outcome(std::move(session), std::move(error));
    }

    void stopBrowserStep() {
        // The watch goes first, because it was given a plain pointer to the callback.
        m_watch.reset();
        if (m_callback)
            m_callback->cancel();
    }

    // Every exit: the watch and the listener stop, the provider requests are aborted.
    void end() {
        stopBrowserStep();
        // There is no HTTP session when the configuration could not be loaded.
        if (m_http)
            m_http->cancel();
        // Deferred, since end() is reached from inside this object's own methods, which still use
        // its members on the way out.
        deleteLater();
    }

    LoginOperations::Outcome m_outcome;
    SignInEnvironment m_environment;
    Phase m_phase = Phase::starting;
    std::shared_ptr<HttpsClient> m_http;
    Provider m_provider;
    // Set once per attempt in discovered(). The browser's request carries only the verifier's
    // hash; the verifier itself goes out with the token request.
    QString m_verifier;
    QString m_state;
    QString m_nonce;
    QString m_redirectUri;
    // Declared before m_watch and therefore destroyed after it, as the watch points to the
    // callback.
    std::unique_ptr<LoginCallback> m_callback;
    std::unique_ptr<BrowserReturnWatch> m_watch;
};

} // namespace

LoginOperations::Cancel signIn(LoginOperations::Outcome outcome, SignInEnvironment environment) {
    auto *attempt = new SignInAttempt(std::move(outcome), std::move(environment));
    attempt->start();
    // The attempt owns itself, so the returned function holds only a guarded pointer, which
    // becomes null on deletion. It can be kept and called long after the sign-in has ended.
    return [guard = QPointer<SignInAttempt>(attempt)] {
        if (guard)
            guard->cancel();
    };
}

// Completion and cancel share `state`, and whichever comes first sets `over` and silences the
// other; a cancelled refresh calls no outcome. The flag has no lock, so both must run on the same
// thread. `current` is copied into the work, so the caller may replace its session meanwhile.
LoginOperations::Cancel refresh(const Session &current, LoginOperations::Outcome outcome,
                                HttpsClient::Options transport) {
    struct State {
        bool over = false;
    };
    auto state = std::make_shared<State>();
    auto *context = new QObject;
    std::shared_ptr<HttpsClient> http = providerSession(transport);
    BackgroundTasks::run(
        context, [http, current] { return refresh(current, *http); },
        [state, context, http, outcome = std::move(outcome)](std::exception_ptr error,
                                                             Session session) {
            if (state->over)
                return;
            state->over = true;
            http->cancel();
            // Not deleted directly, because this function was started with that object as its
            // context.
            context->deleteLater();
            if (error)
                outcome(std::nullopt, error);
            else
                outcome(std::move(session), nullptr);
        });
    return [state, http, guard = QPointer<QObject>(context)] {
        if (state->over)
            return;
        state->over = true;
        http->cancel();
        if (guard)
            guard->deleteLater();
    };
}

// Passing the session as `previous` lets exchange() keep its subject, and its refresh token if the
// answer brings no new one.
Session refresh(const Session &current, HttpsClient &http) {
    return exchange(current.provider,
                    {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                     {QStringLiteral("refresh_token"), current.refreshToken}},
                    current.nonce, &current, http);
}

Provider discover(const Configuration &config, HttpsClient &http) {
    const std::optional<QUrl> issuer = secureURL(config.issuer);
    if (!issuer)
        throw LoginError(LoginError::configuration);
    // The slash is needed because the document's path is appended as text: an issuer ending in
    // "/crm" would otherwise give "/crm.well-known".
    QString base = issuer->toString(QUrl::FullyEncoded);
    if (!base.endsWith(u'/'))
        base += u'/';
    HttpsClient::Request discovery;
    discovery.url =
        QUrl(base + QStringLiteral(".well-known/openid-configuration"), QUrl::StrictMode);
    const Discovery document = request<Discovery>(discovery, http);

    // Exact text: a trailing slash of difference is another issuer.
    if (document.issuer != config.issuer)
        throw LoginError(LoginError::provider);
    // All three must share the issuer's host and port, because the login, the code and the tokens
    // are sent to them.
    const std::optional<QUrl> authorize = endpoint(document.authorization_endpoint, *issuer);
    const std::optional<QUrl> token = endpoint(document.token_endpoint, *issuer);
    const std::optional<QUrl> userinfo = endpoint(document.userinfo_endpoint, *issuer);
    if (!authorize || !token || !userinfo)
        throw LoginError(LoginError::provider);
    return {config, *authorize, *token, *userinfo};
}

// The 43 characters that result are also the shortest code verifier PKCE (RFC 7636) allows.
QString randomValue() {
    const std::optional<QByteArray> bytes = SecureRandom::bytes(32);
    if (!bytes)
        throw LoginError(LoginError::response);
    return base64url(*bytes);
}

// Hashes the verifier's text and not the 32 bytes behind it, because the text is what the provider
// receives later and hashes for comparison.
QString codeChallenge(const QString &verifier) {
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

// Every value is encoded by form(), so the ":" and "/" of the redirect address travel as %3A and
// %2F.
QString authorizationQuery(const Configuration &config, const QString &redirectUri,
                           const QString &state, const QString &nonce, const QString &challenge) {
    return form({
        {QStringLiteral("client_id"), config.client_id},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), QString::fromLatin1(requestedScope)},
        {QStringLiteral("state"), state},
        {QStringLiteral("nonce"), nonce},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    });
}

// Blocks during two requests, so both callers run it in the background. `previous` is null at a
// browser sign-in and the running session at a refresh. The tokens are checked before the access
// token is used for userinfo, and the role is read only after the profile proves to be the same
// subject's.
Session exchange(const Provider &provider, const QList<std::pair<QString, QString>> &fields,
                 const QString &nonce, const Session *previous, HttpsClient &http) {
    // A public client has no secret to authenticate with, so it names itself in the body.
    QList<std::pair<QString, QString>> body{
        {QStringLiteral("client_id"), provider.config.client_id}};
    body.append(fields);
    HttpsClient::Request tokenRequest;
    tokenRequest.url = provider.token;
    tokenRequest.method = "POST";
    tokenRequest.setHeader("Content-Type", "application/x-www-form-urlencoded");
    tokenRequest.body = form(body).toUtf8();
    const Tokens tokens = request<Tokens>(tokenRequest, http);
    // expires_in counts from here, so the time is taken before any further work.
    const QDateTime receivedAt = QDateTime::currentDateTimeUtc();

    if (tokens.token_type.compare(u"Bearer", Qt::CaseInsensitive) != 0)
        throw LoginError(LoginError::response);
    if (!isBearerToken(tokens.access_token))
        throw LoginError(LoginError::response);
    QString refreshToken;
    if (tokens.refresh_token)
        refreshToken = *tokens.refresh_token;
    else if (previous)
        refreshToken = previous->refreshToken;
    else
        throw LoginError(LoginError::response);
    if (refreshToken.isEmpty() || tokens.expires_in <= 0)
        throw LoginError(LoginError::response);

    // An ID token may be missing on a refresh, where the subject is already known. A sign-in
    // without one fails below.
    std::optional<Claims> claims;
    if (tokens.id_token) {
        claims = validate(*tokens.id_token, provider.config, nonce,
                          previous ? std::optional<QString>(previous->subject) : std::nullopt);
    }
    QString subject;
    if (previous)
        subject = previous->subject;
    else if (claims)
        subject = claims->sub;
    else
        throw LoginError(LoginError::response);

    // The earlier end wins: with expires_in 3600 and an `exp` 600 seconds away, the session lasts
    // 600 seconds.
    QDateTime expiresAt = receivedAt.addSecs(tokens.expires_in);
    // Compared as numbers first: an `exp` far beyond the access token's end must not reach the
    // conversion, which cannot hold it.
    if (claims && claims->exp * 1000.0 < double(expiresAt.toMSecsSinceEpoch()))
        expiresAt = fromEpochSeconds(claims->exp);

    HttpsClient::Request userinfo;
    userinfo.url = provider.userinfo;
    userinfo.setHeader("Authorization", "Bearer " + tokens.access_token.toUtf8());
    const Profile profile = request<Profile>(userinfo, http);
    // Measured after the userinfo answer, which may have used up time. With 3600 s left the
    // refresh is due 60 s before the end; with 100 s left, 20 s before. The two rules meet at 300
    // s.
    const qint64 remaining = QDateTime::currentDateTimeUtc().msecsTo(expiresAt);
    if (profile.sub != subject || remaining <= 0)
        throw LoginError(LoginError::response);

    // A known user without a suitable group gets `denied`, unlike the malformed or mismatched
    // answers above.
    const std::optional<CRMAccount::Role> role = CRMAccount::roleFromGroups(profile.groups);
    if (!role)
        throw LoginError(LoginError::denied);

    Session session;
    session.account = {accountName(profile), accountGroups(profile.groups), *role};
    // The later of four fifths into what remains and one minute before the end.
    session.refreshAt = expiresAt.addMSecs(-std::min<qint64>(remaining / 5, 60'000));
    session.expiresAt = expiresAt;
    session.accessToken = tokens.access_token;
    // An unacceptable analysis address leaves this empty and does not stop the sign-in.
    if (provider.config.analysis_api)
        session.analysisAPI = secureURL(*provider.config.analysis_api);
    session.subject = subject;
    session.provider = provider;
    // Kept because an ID token from a later refresh is compared with it if it carries a nonce.
    session.nonce = nonce;
    session.refreshToken = refreshToken;
    return session;
}

// Normalizing comes before the duplicate test, so "é" as one character and as "e" with a combining
// accent count as one group. In the sorting, U+1F600 comes after U+FF21, although its first UTF-16
// unit, D83D, is smaller.
QStringList accountGroups(const QStringList &groups) {
    QStringList composed;
    for (const QString &group : groups) {
        const QString form = group.normalized(QString::NormalizationForm_C);
        if (!composed.contains(form))
            composed.append(form);
    }
    // By Unicode scalar, not by UTF-16 unit: the two differ above U+FFFF.
    std::sort(composed.begin(), composed.end(),
              [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    return composed;
}

} // namespace AuthentikLogin
