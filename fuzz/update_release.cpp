// The signed release description "release.json". The first byte chooses the form: the envelope
// as sent, checked against the target's own key (signatures fail, the envelope is what is
// fuzzed); or the payload, which the target signs with that key and wraps itself, so that the
// field rules behind the signature check are reached.
#include "FuzzSupport.h"

#include "platform/LocalizedError.h"
#include "update/CRMUpdate.h"
#include "update/CRMUpdateFailure.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// A key made once per run; small, since it only has to tell signed from unsigned.
struct SigningKey {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_RSA_gen(1024), &EVP_PKEY_free};
    QByteArray publicKey;

    SigningKey() {
        FUZZ_CHECK(key);
        unsigned char *bytes = nullptr;
        const int length = i2d_PublicKey(key.get(), &bytes);
        FUZZ_CHECK(length > 0);
        publicKey = QByteArray(reinterpret_cast<const char *>(bytes), length);
        OPENSSL_free(bytes);
    }

    QByteArray sign(const QByteArray &message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
        size_t length = 0;
        const auto *data = reinterpret_cast<const unsigned char *>(message.constData());
        FUZZ_CHECK(EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) ==
                   1);
        FUZZ_CHECK(EVP_DigestSign(context.get(), nullptr, &length, data, size_t(message.size())) ==
                   1);
        QByteArray signature(qsizetype(length), '\0');
        FUZZ_CHECK(EVP_DigestSign(context.get(),
                                  reinterpret_cast<unsigned char *>(signature.data()), &length,
                                  data, size_t(message.size())) == 1);
        signature.truncate(qsizetype(length));
        return signature;
    }
};

const SigningKey &signingKey() {
    static const SigningKey key;
    return key;
}

QByteArray envelope(const QByteArray &payload, const QByteArray &signature) {
    return QJsonDocument(
               QJsonObject{
                   {QStringLiteral("payload"), QString::fromLatin1(payload.toBase64())},
                   {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}})
        .toJson(QJsonDocument::Compact);
}

bool isLowerHex(const QString &text) {
    if (text.size() != 64)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz::Input input(data, size);
    const quint8 choice = input.byte();
    const SigningKey &key = signingKey();
    QByteArray manifest = input.rest();
    QByteArray payload;
    if (choice & 1) {
        payload = manifest;
        manifest = envelope(payload, key.sign(payload));
    }

    CRMUpdate::Release release;
    try {
        release = CRMUpdate::verifyManifest(manifest, key.publicKey);
    } catch (const LocalizedError &) {
        return 0;
    }

    // Only what the key signed passes, and only with every field in order.
    FUZZ_CHECK(release.format == 1);
    const auto parts = CRMUpdate::versionParts(release.version);
    FUZZ_CHECK(parts.has_value());
    FUZZ_CHECK(QStringLiteral("%1.%2.%3").arg((*parts)[0]).arg((*parts)[1]).arg((*parts)[2]) ==
               release.version);
    FUZZ_CHECK(release.linuxPackage.size >= 1 &&
               release.linuxPackage.size <= CRMUpdate::largestPackage);
    FUZZ_CHECK(isLowerHex(release.linuxPackage.sha256));
    FUZZ_CHECK(release.filename() ==
               QStringLiteral("Corvane-CRM-") + release.version + QStringLiteral("-linux.deb"));
    if (choice & 1) {
        // The same payload under a signature with one bit changed is refused.
        QByteArray signature = key.sign(payload);
        signature[choice % signature.size()] = char(signature[choice % signature.size()] ^ 0x10);
        try {
            CRMUpdate::verifyManifest(envelope(payload, signature), key.publicKey);
            FUZZ_CHECK(!"a changed signature passed");
        } catch (const CRMUpdate::Failure &failure) {
            FUZZ_CHECK(failure.kind() == CRMUpdate::Failure::signature);
        }
    }
    return 0;
}
