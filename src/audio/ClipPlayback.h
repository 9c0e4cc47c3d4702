#pragma once

#include <QByteArray>

#include <functional>

class QObject;

// One MP3 clip played from memory on the system's default output. Qt Multimedia, and with it
// the sound server's library and its codecs, lives in a module of its own
// (libexec/corvane-crm/clip-playback.so, from playback/), opened by the first clip: the
// program starts without them.
class ClipPlayback {
public:
    enum class Event { opened, ended, unreadable, failed };
    using Report = std::function<void(Event event)>;
    // The module's entry point, "createClipPlayback": starts playing `clip`, on a player that is
    // a child of `parent`, and reports its events on `parent`'s thread, each on a later turn of
    // its event loop. Null when the system has no output device.
    using Create = ClipPlayback *(*)(const QByteArray &clip, QObject *parent, Report report);

    // Stops at once: nothing is reported afterwards.
    virtual ~ClipPlayback() = default;

    // Opens the module once (any thread; the first call waits for the load) and returns its
    // entry point; throws InstallationError when it cannot be used (ProgramModule::entry). Loads
    // Qt's media backend too, which Qt would load on the first player and abort without
    // (PluginOnFirstUse): call it off the main thread before making a player.
    static Create module();
};
