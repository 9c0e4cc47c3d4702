#pragma once

#include <QString>

// Moving a whole folder into place within one volume.
namespace FolderMove {

// Renames `from` to `to` only when nothing exists at `to`: an existing item, an empty folder
// included, fails with EEXIST and stays untouched. Throws SystemError with the destination.
void exclusive(const QString &from, const QString &to);
// The form used where the kernel or file system lacks RENAME_NOREPLACE: claim `to` as a new
// empty folder, then rename over that folder. On its own so that it can be exercised directly.
void exclusiveByClaim(const QString &from, const QString &to);

} // namespace FolderMove
