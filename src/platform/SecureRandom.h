#pragma once

#include <QByteArray>

#include <optional>

// Random bytes fit for secrets (OpenSSL's generator, seeded by the system).
namespace SecureRandom {

// `count` random bytes, or none when the generator fails. InstallationError when libcrypto
// cannot be used.
std::optional<QByteArray> bytes(int count);

} // namespace SecureRandom
