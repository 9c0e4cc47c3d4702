#pragma once

#include <QByteArray>

// An RSA signature over SHA-256 with PKCS #1 v1.5 padding.
namespace RsaSignature {

enum class Outcome { valid, invalid, unreadableKey };

// Checks `signature` of `message` with `publicKey`, a PKCS #1 RSAPublicKey in DER.
// InstallationError when libcrypto cannot be used.
Outcome verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

} // namespace RsaSignature
