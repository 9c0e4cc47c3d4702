/*
 * Describes both OpenSSL libraries and, after a TLS failure, opens them in turn to find which one
 * to name in the exception.
 */
#include "OpenSslLibraries.h"

#include "InstallationError.h"

namespace {

const char unavailable[] = "вход в систему и проверка обновлений недоступны";

} // namespace

namespace OpenSslLibraries {

const LibraryOnFirstUse::Library crypto{"libcrypto.so.3", "libssl3", unavailable};
const LibraryOnFirstUse::Library ssl{"libssl.so.3", "libssl3", unavailable};

void failUnusable() {
    // Each throws when its library cannot be opened; libcrypto first, which libssl needs.
    const LibraryOnFirstUse openedCrypto(crypto);
    const LibraryOnFirstUse openedSsl(ssl);
    // Reached only when both opened, so the message names both; one package name is enough, as
    // both entries carry "libssl3".
    throw InstallationError(
        QStringLiteral("Системные библиотеки %1 и %2 повреждены или другой версии: %3. "
                       "Переустановите пакет %4.")
            .arg(QLatin1String(ssl.soname), QLatin1String(crypto.soname),
                 QString::fromUtf8(unavailable), QLatin1String(ssl.package)));
}

} // namespace OpenSslLibraries
