#include "ClipPlayback.h"

#include "platform/PluginOnFirstUse.h"
#include "platform/ProgramModule.h"

ClipPlayback::Create ClipPlayback::module() {
    // Qt Multimedia links libpulse.
    const auto create = reinterpret_cast<Create>(ProgramModule::entry(
        QStringLiteral("clip-playback.so"), "createClipPlayback", {"libpulse.so.0"}));
    // The backend that main chooses; through FFmpeg's network protocols it links OpenSSL.
    PluginOnFirstUse::load(QStringLiteral("multimedia/libffmpegmediaplugin.so"),
                           {"libcrypto.so.3", "libssl.so.3"});
    return create;
}
