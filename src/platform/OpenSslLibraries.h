#pragma once

#include "LibraryOnFirstUse.h"

// OpenSSL's libraries: libcrypto, which the program calls itself (CryptoLibrary.cpp), and libssl,
// which only Qt's TLS opens, on its own and by its own loader.
namespace OpenSslLibraries {

extern const LibraryOnFirstUse::Library crypto;
extern const LibraryOnFirstUse::Library ssl;

// Qt's TLS could not use them: throws the InstallationError that names the one missing, or both
// as unusable when both open.
[[noreturn]] void failUnusable();

} // namespace OpenSslLibraries
