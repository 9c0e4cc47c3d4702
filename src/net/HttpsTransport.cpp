#include "HttpsTransport.h"

#include "platform/BundleLocations.h"

#include <QFile>

#include <dlfcn.h>

HttpsTransport::Create HttpsTransport::module(QString *error) {
    struct Loaded {
        Create create = nullptr;
        QString error;
    };
    static const Loaded loaded = [] {
        const QString path =
            BundleLocations::auxiliaryExecutable(QStringLiteral("https-transport.so"));
        // Never closed: a transfer may run on any thread at any time.
        void *library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        const auto entry =
            library ? reinterpret_cast<Create>(dlsym(library, "createHttpsTransport")) : nullptr;
        if (entry)
            return Loaded{entry, {}};
        // A broken installation: every request fails as a transport failure, and this says why.
        const QString error = QString::fromLocal8Bit(dlerror());
        qWarning("Cannot open the HTTPS transport: %s", qPrintable(error));
        return Loaded{nullptr, error};
    }();
    if (!loaded.create && error)
        *error = loaded.error;
    return loaded.create;
}
