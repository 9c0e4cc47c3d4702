#pragma once

#include <QString>

// The user's standard folders on a freedesktop.org system. Failures are SystemError.
namespace UserFolders {

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share. Nothing is created.
QString dataHome();
// The user's Documents folder (XDG user dirs), without creating it.
QString documents();

} // namespace UserFolders
