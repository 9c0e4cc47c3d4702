#include "HttpsTransport.h"

#include "platform/ProgramModule.h"

HttpsTransport::Create HttpsTransport::module(QString *error) {
    struct Loaded {
        Create create = nullptr;
        QString error;
    };
    static const Loaded loaded = [] {
        Loaded result;
        result.create = reinterpret_cast<Create>(ProgramModule::entry(
            QStringLiteral("https-transport.so"), "createHttpsTransport", &result.error));
        // A broken installation: every request fails as a transport failure, and this says why.
        if (!result.create)
            qWarning("Cannot open the HTTPS transport: %s", qPrintable(result.error));
        return result;
    }();
    if (!loaded.create && error)
        *error = loaded.error;
    return loaded.create;
}
