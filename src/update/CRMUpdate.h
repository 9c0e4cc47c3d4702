#pragma once

#include "CRMUpdateFailure.h"
#include "CRMUpdateRelease.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

class UpdateCancellation;

// The client of the update server. It keeps no state: every call fetches anew and verifies
// everything it fetched. Calls block their thread, so run them as background tasks.
namespace CRMUpdate {

// The update server's fixed address (HTTPS, path "/updates/").
QUrl baseURL();

// Where the client talks to. Production uses the defaults: the fixed address and the system's
// certificate store, nothing else.
struct Server {
    QUrl base = baseURL();
    std::optional<QByteArray> authorities; // PEM; none: the system's store
};

inline constexpr qint64 manifestLimit = 32768;
inline constexpr qint64 largestPackage = qint64(1) << 31;

// The three numbers of a canonical version ("1.2.3"; no leading zeros, signs or other forms,
// each 0 to 65535), or none.
std::optional<std::array<int, 3>> versionParts(const QString &version);

// Checks the signed release description against the RSA public key (PKCS #1 DER) and every
// field rule. Throws Failure::signature or Failure::metadata; malformed JSON or Base64 throws
// JsonDecodingError.
Release verifyManifest(const QByteArray &data, const QByteArray &publicKey);

// The verified release when it is newer than `installed`; none when it is not, or when
// `installed` is not canonical. Throws Failure, HttpsClient::Failure, CancellationError or
// JsonDecodingError.
std::optional<Release> available(const QString &installed, const QByteArray &publicKey,
                                 const Server &server = {},
                                 UpdateCancellation *cancellation = nullptr);

// Checks that the file at `path` is a regular file of the package's size whose SHA-256 digest is
// the package's. Throws Failure::package, SystemError, or CancellationError once `cancellation`
// is cancelled.
void verifyPackage(const QString &path, const Release::Package &package,
                   UpdateCancellation *cancellation = nullptr);

// Downloads the release's package, checks its size and SHA-256 digest and returns its path,
// named filename(), in a new private folder "CorvaneCRM-<UUID>" of the temporary directory. The
// caller owns that folder. Nothing is left on disk when it fails. Throws Failure::network,
// Failure::package, HttpsClient::Failure, CancellationError or SystemError.
QString download(const Release &release, const Server &server = {},
                 UpdateCancellation *cancellation = nullptr);

} // namespace CRMUpdate
