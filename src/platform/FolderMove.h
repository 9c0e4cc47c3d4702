#pragma once

#include "BeneathPath.h"

// Moving a whole folder into place within one volume.
namespace FolderMove {

// Renames `from` to `to` only when nothing exists at `to`: an existing item, an empty folder
// included, fails with EEXIST and stays untouched. Both places are reached without following a
// symbolic link below their base folders. Throws SystemError with the destination.
void exclusive(const BeneathPath &from, const BeneathPath &to);
// The form used where the kernel or file system lacks RENAME_NOREPLACE: claim `to` as a new
// empty folder, then rename over that folder. On its own so that it can be exercised directly.
void exclusiveByClaim(const BeneathPath &from, const BeneathPath &to);

} // namespace FolderMove
