#pragma once

#include "AuthentikConfiguration.h"
#include "AuthentikLogin.h"
#include "AuthentikProvider.h"
#include "AuthentikSession.h"
#include "BrowserReturnWatch.h"
#include "LoginCallback.h"
#include "LoginOperations.h"
#include "net/HttpsClient.h"

#include "platform/ContinuousClock.h"

#include <QList>
#include <QString>

#include <utility>

// The authorization-code sign-in with PKCE (S256) in the system browser, and the refresh.
namespace AuthentikLogin {

// The scope the sign-in asks for.
inline constexpr char requestedScope[] = "openid profile email offline_access";
// The name shown when the profile gives none.
inline const QString fallbackAccountName = QStringLiteral("Учётная запись Authentik");

// What a browser sign-in uses besides the configuration. Production takes the defaults.
struct SignInEnvironment {
    HttpsClient::Options transport = providerOptions();
    LoginCallback::Limits callbackLimits = LoginCallback::defaultLimits();
    // The clock and the active state of the browser return watch; none: the system's.
    ContinuousClock *clock = nullptr;
    BrowserReturnWatch::ActiveState isActive;
};

// Signs in through the browser: configuration, discovery, the loopback listener, the browser,
// the code exchange and the checks. Returns at once; `outcome` comes once on the calling (main)
// thread with the session or a LoginError, unless the returned Cancel is called first, which
// closes the listener, stops the watch and aborts the provider requests.
LoginOperations::Cancel signIn(LoginOperations::Outcome outcome,
                               SignInEnvironment environment = {});

// Renews `current` with its refresh token, on a background task; reports like signIn.
LoginOperations::Cancel refresh(const Session &current, LoginOperations::Outcome outcome,
                                HttpsClient::Options transport = providerOptions());

// The steps, synchronous; provider requests block the calling thread, so call them in the
// background. Each throws LoginError or CancellationError.

// The refresh-token grant with the session's provider, nonce and subject.
Session refresh(const Session &current, HttpsClient &http);

// The discovery document of the configured issuer; its issuer must be the configured text
// exactly and its endpoints on the issuer's host and port, else LoginError::provider.
Provider discover(const Configuration &config, HttpsClient &http);

// 32 random bytes in base64url without "=" (43 characters). LoginError::response when the
// system's generator fails, InstallationError when libcrypto cannot be used.
QString randomValue();

// The PKCE S256 challenge of a verifier: base64url without "=" of its SHA-256 digest.
QString codeChallenge(const QString &verifier);

// The authorization query: client_id, redirect_uri, response_type, scope, state, nonce,
// code_challenge, code_challenge_method, in that order.
QString authorizationQuery(const Configuration &config, const QString &redirectUri,
                           const QString &state, const QString &nonce, const QString &challenge);

// The token request with `fields` (after client_id), then the token, ID token and userinfo
// checks; `previous` is the session being refreshed (none at a browser sign-in).
Session exchange(const Provider &provider, const QList<std::pair<QString, QString>> &fields,
                 const QString &nonce, const Session *previous, HttpsClient &http);

// The account's groups: each once (canonically equivalent names are one), in ascending order of
// Unicode scalars of their composed form.
QStringList accountGroups(const QStringList &groups);

} // namespace AuthentikLogin
