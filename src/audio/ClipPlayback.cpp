#include "ClipPlayback.h"

#include "platform/ProgramModule.h"

ClipPlayback::Create ClipPlayback::module() {
    return reinterpret_cast<Create>(
        ProgramModule::entry(QStringLiteral("clip-playback.so"), "createClipPlayback"));
}
