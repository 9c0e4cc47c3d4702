#pragma once

#include "AuthentikProvider.h"
#include "CRMAccount.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace AuthentikLogin {

// One signed-in session. It lives in memory only: never write, log or print any of it
// (the tokens in particular).
struct Session {
    CRMAccount account;
    // When the session holder runs the next refresh (a little before expiresAt).
    QDateTime refreshAt;
    // The hard end of the session.
    QDateTime expiresAt;
    QString accessToken;
    std::optional<QUrl> analysisAPI;
    // The ID token's subject of the browser sign-in; refreshes keep it.
    QString subject;
    Provider provider;
    QString nonce;
    // Never empty.
    QString refreshToken;

    // With subject, identifies the owner of analysis reports.
    QString issuer() const { return provider.config.issuer; }
};

} // namespace AuthentikLogin
