// The functions of OpenSSL's libcrypto that the sign-in and the update check use, defined here:
// each looks the library's own up on its first call. libcrypto is opened by the first sign-in or
// update check instead of at every start of the program, whose first window does not need it.
#include "LibraryOnFirstUse.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

// The library's function `name`, looked up once.
#define CRYPTO_FORWARD(name)                                                                       \
    ([] {                                                                                          \
        static const auto function =                                                               \
            reinterpret_cast<decltype(&name)>(LibraryOnFirstUse::symbol("libcrypto.so.3", #name)); \
        return function;                                                                           \
    }())

int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *s) {
    return CRYPTO_FORWARD(EVP_DigestFinal_ex)(ctx, md, s);
}

int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl) {
    return CRYPTO_FORWARD(EVP_DigestInit_ex)(ctx, type, impl);
}

int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *d, size_t cnt) {
    return CRYPTO_FORWARD(EVP_DigestUpdate)(ctx, d, cnt);
}

int EVP_DigestVerify(EVP_MD_CTX *ctx, const unsigned char *sigret, size_t siglen,
                     const unsigned char *tbs, size_t tbslen) {
    return CRYPTO_FORWARD(EVP_DigestVerify)(ctx, sigret, siglen, tbs, tbslen);
}

int EVP_DigestVerifyInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e,
                         EVP_PKEY *pkey) {
    return CRYPTO_FORWARD(EVP_DigestVerifyInit)(ctx, pctx, type, e, pkey);
}

void EVP_MD_CTX_free(EVP_MD_CTX *ctx) {
    CRYPTO_FORWARD(EVP_MD_CTX_free)(ctx);
}

EVP_MD_CTX *EVP_MD_CTX_new() {
    return CRYPTO_FORWARD(EVP_MD_CTX_new)();
}

void EVP_PKEY_free(EVP_PKEY *pkey) {
    CRYPTO_FORWARD(EVP_PKEY_free)(pkey);
}

int EVP_PKEY_get_base_id(const EVP_PKEY *pkey) {
    return CRYPTO_FORWARD(EVP_PKEY_get_base_id)(pkey);
}

const EVP_MD *EVP_sha256() {
    return CRYPTO_FORWARD(EVP_sha256)();
}

int RAND_bytes(unsigned char *buf, int num) {
    return CRYPTO_FORWARD(RAND_bytes)(buf, num);
}

EVP_PKEY *d2i_PublicKey(int type, EVP_PKEY **a, const unsigned char **pp, long length) {
    return CRYPTO_FORWARD(d2i_PublicKey)(type, a, pp, length);
}
