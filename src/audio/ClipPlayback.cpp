#include "ClipPlayback.h"

#include "platform/ProgramModule.h"

ClipPlayback::Create ClipPlayback::module() {
    // Qt Multimedia links libpulse.
    return reinterpret_cast<Create>(ProgramModule::entry(
        QStringLiteral("clip-playback.so"), "createClipPlayback", {"libpulse.so.0"}));
}
