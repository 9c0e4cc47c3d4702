/*
 * Feeds data piece by piece into one OpenSSL context; the first failing call sets m_failed, after
 * which add() and result() no longer call OpenSSL and keep reporting failure.
 */
#include "Sha256Digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace {

// A failing call leaves its report with the thread until the thread ends: dropped at once.
bool succeeded(int status) {
    if (status == 1)
        return true;
    ERR_clear_error();
    return false;
}

} // namespace

Sha256Digest::Sha256Digest()
    : m_context(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!m_context)
        throw std::bad_alloc();
    m_failed = !succeeded(EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr));
}

Sha256Digest::~Sha256Digest() = default;

bool Sha256Digest::add(const void *data, size_t size) {
    m_failed = m_failed || !succeeded(EVP_DigestUpdate(m_context.get(), data, size));
    return !m_failed;
}

std::optional<QByteArray> Sha256Digest::result() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finalising ends the context, so nothing can be added afterwards. The buffer has room for
    // OpenSSL's longest digest; length comes back as 32.
    m_failed = m_failed || !succeeded(EVP_DigestFinal_ex(m_context.get(), digest, &length));
    if (m_failed)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}
