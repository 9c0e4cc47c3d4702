/*
 * Verifies an RSA signature through OpenSSL's EVP interface. verify() leaves the work to check(),
 * which decodes the key, prepares a SHA-256 context and compares, then clears the thread's error
 * queue unless the signature was valid.
 */
#include "RsaSignature.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace RsaSignature {

namespace {

Outcome check(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature) {
    // d2i_PublicKey advances the pointer it is given, so it gets this local one.
    const auto *bytes = reinterpret_cast<const unsigned char *>(publicKey.constData());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PublicKey(EVP_PKEY_RSA, nullptr, &bytes, publicKey.size()), &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return Outcome::unreadableKey;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    // A context that cannot be made or set up also counts as an unreadable key, since no signature
    // has been judged yet.
    if (!context ||
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return Outcome::unreadableKey;
    // RSA keys verify with PKCS #1 v1.5 padding unless told otherwise.
    const int verified = EVP_DigestVerify(
        context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
        size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
        size_t(message.size()));
    // A mismatch returns 0 and other errors may be negative, so only exactly 1 is valid.
    return verified == 1 ? Outcome::valid : Outcome::invalid;
}

} // namespace

Outcome verify(const QByteArray &publicKey, const QByteArray &message,
               const QByteArray &signature) {
    const Outcome outcome = check(publicKey, message, signature);
    // A refused key or signature leaves its reports with the thread until it ends.
    if (outcome != Outcome::valid)
        ERR_clear_error();
    return outcome;
}

} // namespace RsaSignature
