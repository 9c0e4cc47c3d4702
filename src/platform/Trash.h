#pragma once

#include "BeneathPath.h"

#include <QString>

// The freedesktop.org Trash. Qt's own QFile::moveToTrash is not used: it can report success
// while the item went somewhere else (when the data folder is missing).
namespace Trash {

// Moves the item itself (a symbolic link is not followed) into the Trash of its volume: the
// home Trash ($XDG_DATA_HOME/Trash, or the folder of this user that it links to) when the item
// is on the same volume, else the volume's own ($topdir/.Trash/$UID when that is a proper
// shared Trash, else $topdir/.Trash-$UID, which must be a real folder of this user). The
// ".trashinfo" is written first; afterwards the item is checked to be in the Trash's "files"
// folder. The item's folder is reached without following links below the base. Returns its path
// in the Trash. Throws SystemError (the item missing, a link on the way, no usable Trash).
QString moveToTrash(const BeneathPath &path);

// The Trash that moveToTrash() would use for `path` (its "files" and "info" are inside).
QString trashFor(const QString &path);

} // namespace Trash
