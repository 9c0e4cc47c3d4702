#pragma once

#include <QString>

// Copying a folder tree the way a file manager does, without ever following a symbolic link.
namespace FolderCopy {

// Copies `from` (a folder with everything in it, a file or a symbolic link) to `to`, which must
// not exist yet. Links are recreated as links to the same target text; folders are created with
// 0700; files keep their permission bits and modification time; FIFOs are recreated. Sockets and
// devices cannot be copied (EOPNOTSUPP). On failure the partial copy is removed again. Throws
// SystemError.
void copy(const QString &from, const QString &to);

} // namespace FolderCopy
