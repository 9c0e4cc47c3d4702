#include "SecureRandom.h"

#include <openssl/err.h>
#include <openssl/rand.h>

namespace SecureRandom {

std::optional<QByteArray> bytes(int count) {
    QByteArray result(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(result.data()), count) == 1)
        return result;
    // The failure's report would stay with the thread until it ends.
    ERR_clear_error();
    return std::nullopt;
}

} // namespace SecureRandom
