#pragma once

#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

// The identity provider of the tests (tests/support/idp, started by the test services): its
// issuer, the test CA that vouches for it, and its test-only admin surface. Tests that change a
// user create a user of their own, so tests running in parallel never see each other's changes.
namespace TestIdentityProvider {

// The client identifier the provider knows this application by.
inline constexpr char clientId[] = "corvane-crm";

// Built-in users: in the employee group, in both CRM groups, in no CRM group.
inline constexpr char employee[] = "employee";
inline constexpr char administrator[] = "admin";
inline constexpr char outsider[] = "outsider";

// False (and a reason for QSKIP) when the test services did not start the provider.
bool isAvailable(QString *reason = nullptr);

// CRM_TEST_IDP_ISSUER, without a trailing slash.
QString issuer();
// An issuer whose discovery document misbehaves: "issuer-slash" reports its issuer with a
// trailing slash, "issuer-foreign" another issuer altogether.
QString variantIssuer(const QString &name);
// The per-run test CA (CRM_TEST_CA_CERT); as PEM text for HttpsClient::Options.
QList<QSslCertificate> caCertificates();
QByteArray authorities();

// Creates a user with the given profile ("name", "preferred_username", "email", "groups",
// "access_token_ttl", "id_token_ttl" in seconds) and returns the id that signs it in.
QString createUser(const QJsonObject &profile);
void removeGroup(const QString &user, const QString &group);
// Returns how many refresh tokens were revoked.
int revokeRefreshTokens(const QString &user);

// Writes "authentik.json" with the issuer and client id into share/corvane-crm/ below `root`
// (a test's own bundle root) and returns the file's path.
QString
writeConfiguration(const QString &root, const QString &issuer,
                   const QString &clientId = QString::fromLatin1(TestIdentityProvider::clientId));

// The set-up of a test that signs in: checks that the provider runs, makes `root` the bundle of
// the test and writes its "authentik.json" for the provider. Returns why it could not (empty
// when it could).
QString useAsBundle(const QString &root);

} // namespace TestIdentityProvider
