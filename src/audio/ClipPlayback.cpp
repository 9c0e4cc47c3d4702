#include "ClipPlayback.h"

#include "platform/ProgramModule.h"

ClipPlayback::Create ClipPlayback::module() {
    static const Create create = [] {
        QString error;
        const auto entry = reinterpret_cast<Create>(
            ProgramModule::entry(QStringLiteral("clip-playback.so"), "createClipPlayback", &error));
        if (!entry)
            qWarning("Cannot open the clip player: %s", qPrintable(error));
        return entry;
    }();
    return create;
}
