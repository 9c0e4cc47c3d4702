#include "ClipPlayback.h"

#include "platform/BundleLocations.h"

#include <QFile>

#include <dlfcn.h>

ClipPlayback::Create ClipPlayback::module() {
    static const Create create = [] {
        const QString path =
            BundleLocations::auxiliaryExecutable(QStringLiteral("clip-playback.so"));
        // Never closed: players made by it may outlive any one caller.
        void *library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        const auto entry =
            library ? reinterpret_cast<Create>(dlsym(library, "createClipPlayback")) : nullptr;
        if (!entry)
            qWarning("Cannot open the clip player: %s", dlerror());
        return entry;
    }();
    return create;
}
