#pragma once

#include <QString>

#include <initializer_list>

// A plugin of Qt's that Qt loads by itself at its first use, and aborts the program when it
// cannot (Qt Multimedia without its backend): the program loads it first, off the main thread,
// so that the action that needs it fails with an InstallationError instead.
namespace PluginOnFirstUse {

// Loads `file` ("multimedia/libffmpegmediaplugin.so") from Qt's plugin folders as Qt will, with
// the libraries it links, and keeps it loaded; once it has loaded, a call only finds it again.
// Throws the InstallationError that names the plugin or the system library at fault (the
// libraries `needed` of the run-time packages are examined, see SystemLibraries::blame); the
// next call tries again, as the package may have been installed meanwhile. Any thread; calls
// wait for each other.
void load(const QString &file, std::initializer_list<const char *> needed);

} // namespace PluginOnFirstUse
