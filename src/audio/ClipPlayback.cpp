#include "ClipPlayback.h"

#include "platform/BundleLocations.h"

#include <QLibrary>

ClipPlayback::Create ClipPlayback::module() {
    static const Create create = [] {
        // Never unloaded: players made by it may outlive any one caller.
        auto *library =
            new QLibrary(BundleLocations::auxiliaryExecutable(QStringLiteral("clip-playback.so")));
        const auto entry = reinterpret_cast<Create>(library->resolve("createClipPlayback"));
        if (!entry)
            qWarning("Cannot open the clip player: %s", qPrintable(library->errorString()));
        return entry;
    }();
    return create;
}
