/*
 * Looks up the module's factory and casts it unchecked to Create.
 */
#include "HttpsTransport.h"

#include "platform/ProgramModule.h"

HttpsTransport::Create HttpsTransport::module() {
    return reinterpret_cast<Create>(
        ProgramModule::entry(QStringLiteral("https-transport.so"), "createHttpsTransport"));
}
