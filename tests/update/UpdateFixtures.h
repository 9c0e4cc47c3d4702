#pragma once

#include "ScriptedHttpsServer.h"
#include "TempFolder.h"
#include "update/CRMUpdate.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

// A signing key made for this test run only; no private key is ever kept on disk.
class TestSigningKey {
public:
    TestSigningKey()
        : m_key(EVP_RSA_gen(2048), &EVP_PKEY_free) {
        if (!m_key)
            throw std::runtime_error("RSA key generation failed");
    }

    // PKCS #1 RSAPublicKey DER, the form of the shipped key resource.
    QByteArray publicKey() const {
        unsigned char *bytes = nullptr;
        const int length = i2d_PublicKey(m_key.get(), &bytes);
        QByteArray result(reinterpret_cast<const char *>(bytes), length);
        OPENSSL_free(bytes);
        return result;
    }

    // RSA PKCS #1 v1.5 over the SHA-256 digest of `message`.
    QByteArray sign(const QByteArray &message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
        size_t length = 0;
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get());
        const auto *data = reinterpret_cast<const unsigned char *>(message.constData());
        EVP_DigestSign(context.get(), nullptr, &length, data, size_t(message.size()));
        QByteArray signature(qsizetype(length), '\0');
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       data, size_t(message.size()));
        signature.truncate(qsizetype(length));
        return signature;
    }

    // The one key of a test program (generating one takes a moment).
    static const TestSigningKey &shared() {
        static const TestSigningKey key;
        return key;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

// The user's temporary directory of one test: an empty folder of its own while the object
// lives, so that whatever an update step leaves behind shows.
class TemporaryDirectory {
public:
    TemporaryDirectory()
        : m_original(qgetenv("TMPDIR"))
        , m_path(m_folder.mkdir(QStringLiteral("tmp"))) {
        qputenv("TMPDIR", m_path.toLocal8Bit());
    }
    ~TemporaryDirectory() { qputenv("TMPDIR", m_original); }
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;

    QString path() const { return m_path; }
    QStringList entries() const { return TempFolder::entries(m_path); }

private:
    QByteArray m_original;
    TempFolder m_folder;
    QString m_path;
};

namespace UpdateFixtures {

inline QByteArray sha256Hex(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// A payload as the server writes it, from its raw pieces (the JSON text is written by hand so
// that tests can send values Qt would normalise).
inline QByteArray payload(const QByteArray &version, const QByteArray &size,
                          const QByteArray &sha256, const QByteArray &format = "1") {
    return "{\"format\":" + format + ",\"version\":\"" + version +
           "\",\"linux\":{\"size\":" + size + ",\"sha256\":\"" + sha256 +
           "\"},\"notes\":\"ignored\"}";
}

inline QByteArray payloadFor(const QByteArray &version, const QByteArray &package) {
    return payload(version, QByteArray::number(package.size()), sha256Hex(package));
}

inline QByteArray envelope(const QByteArray &payloadText, const QByteArray &signatureText) {
    return "{\"payload\":\"" + payloadText + "\",\"signature\":\"" + signatureText + "\"}";
}

// The release description the server sends: the payload signed with the test key.
inline QByteArray signedManifest(const QByteArray &payloadBytes,
                                 const TestSigningKey &key = TestSigningKey::shared()) {
    return envelope(payloadBytes.toBase64(), key.sign(payloadBytes).toBase64());
}

// Where the client finds the scripted server, trusting only the per-run test authority.
inline CRMUpdate::Server serverAt(const ScriptedHttpsServer &server,
                                  const QString &path = QStringLiteral("/updates/")) {
    return {server.url(path), ScriptedHttpsServer::authorities()};
}

inline QString packagePath(const QByteArray &version) {
    return QStringLiteral("/updates/releases/%1/Corvane-CRM-%1-linux.deb")
        .arg(QString::fromLatin1(version));
}

} // namespace UpdateFixtures
