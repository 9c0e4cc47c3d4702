#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

struct evp_md_ctx_st;

// The SHA-256 digest of data given piece by piece (OpenSSL's, several times faster than Qt's on
// large files).
class Sha256Digest {
public:
    // InstallationError when libcrypto cannot be used.
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest &) = delete;
    Sha256Digest &operator=(const Sha256Digest &) = delete;

    // False when the digest cannot go on.
    bool add(const void *data, size_t size);
    // The 32 bytes of the digest of everything added, or none when it failed; once.
    std::optional<QByteArray> result();

private:
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st *)> m_context;
    bool m_failed = false;
};
