#pragma once

#include "signin/AuthentikSession.h"

#include <QHashFunctions>
#include <QString>

// The owner of analysis reports: the account's subject at the identity provider and that
// provider's issuer. Stored in reports as "owner" and "owner_issuer".
struct AnalysisIdentity {
    QString subject;
    QString issuer;

    // The identity of a signed-in session.
    static AnalysisIdentity of(const AuthentikLogin::Session &session) {
        return {session.subject, session.issuer()};
    }

    friend bool operator==(const AnalysisIdentity &, const AnalysisIdentity &) = default;
    friend size_t qHash(const AnalysisIdentity &identity, size_t seed = 0) {
        return qHashMulti(seed, identity.subject, identity.issuer);
    }
};
