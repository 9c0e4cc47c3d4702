// The functions of OpenSSL's libcrypto that SecureRandom, Sha256Digest and RsaSignature use,
// defined here: each calls the library's own. libcrypto is opened by the first sign-in or update
// check instead of at every start of the program, whose first window does not need it.
#include "LibraryOnFirstUse.h"
#include "OpenSslLibraries.h"

// Hidden: they serve this library, never another library of the process that has linked
// libcrypto itself (libssl would otherwise bind its calls to them).
#pragma GCC visibility push(hidden)
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#pragma GCC visibility pop

// Each function defined below, once more: a new one gets a line here too.
#define CRYPTO_FUNCTIONS(F)                                                                        \
    F(ERR_clear_error)                                                                             \
    F(EVP_DigestFinal_ex)                                                                          \
    F(EVP_DigestInit_ex)                                                                           \
    F(EVP_DigestUpdate)                                                                            \
    F(EVP_DigestVerify)                                                                            \
    F(EVP_DigestVerifyInit)                                                                        \
    F(EVP_MD_CTX_free)                                                                             \
    F(EVP_MD_CTX_new)                                                                              \
    F(EVP_PKEY_free)                                                                               \
    F(EVP_PKEY_get_base_id)                                                                        \
    F(EVP_sha256)                                                                                  \
    F(RAND_bytes)                                                                                  \
    F(d2i_PublicKey)

namespace {

// Every function is looked up at the first call, so a missing one fails the first step of a
// sign-in or an update check, never one half-way. A failure is thrown to that first call, and
// the next call tries again.
CRM_LIBRARY_FUNCTIONS(crypto, CRYPTO_FUNCTIONS, OpenSslLibraries::crypto)

} // namespace

void ERR_clear_error() {
    crypto().ERR_clear_error();
}

int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *s) {
    return crypto().EVP_DigestFinal_ex(ctx, md, s);
}

int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl) {
    return crypto().EVP_DigestInit_ex(ctx, type, impl);
}

int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *d, size_t cnt) {
    return crypto().EVP_DigestUpdate(ctx, d, cnt);
}

int EVP_DigestVerify(EVP_MD_CTX *ctx, const unsigned char *sigret, size_t siglen,
                     const unsigned char *tbs, size_t tbslen) {
    return crypto().EVP_DigestVerify(ctx, sigret, siglen, tbs, tbslen);
}

int EVP_DigestVerifyInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e,
                         EVP_PKEY *pkey) {
    return crypto().EVP_DigestVerifyInit(ctx, pctx, type, e, pkey);
}

void EVP_MD_CTX_free(EVP_MD_CTX *ctx) {
    crypto().EVP_MD_CTX_free(ctx);
}

EVP_MD_CTX *EVP_MD_CTX_new() {
    return crypto().EVP_MD_CTX_new();
}

void EVP_PKEY_free(EVP_PKEY *pkey) {
    crypto().EVP_PKEY_free(pkey);
}

int EVP_PKEY_get_base_id(const EVP_PKEY *pkey) {
    return crypto().EVP_PKEY_get_base_id(pkey);
}

const EVP_MD *EVP_sha256() {
    return crypto().EVP_sha256();
}

int RAND_bytes(unsigned char *buf, int num) {
    return crypto().RAND_bytes(buf, num);
}

EVP_PKEY *d2i_PublicKey(int type, EVP_PKEY **a, const unsigned char **pp, long length) {
    return crypto().d2i_PublicKey(type, a, pp, length);
}
