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
        return entry ? Loaded{entry, {}} : Loaded{nullptr, QString::fromLocal8Bit(dlerror())};
    }();
    if (!loaded.create && error)
        *error = loaded.error;
    return loaded.create;
}
