#pragma once

#include "BeneathPath.h"

// Renames within one volume, reported as SystemError (errno and the destination path). Both
// places are reached without following a symbolic link below their base folders.
class FileRename {
public:
    // rename(2): replaces an existing destination atomically.
    static void replacing(const BeneathPath &from, const BeneathPath &to);
    // Fails with EEXIST when the destination exists, even if it appears at the last moment.
    // renameat2 with RENAME_NOREPLACE; on file systems without it, link + unlink.
    static void exclusive(const BeneathPath &from, const BeneathPath &to);
    // The link + unlink form of exclusive(), on its own so that it can be exercised directly.
    static void exclusiveByLink(const BeneathPath &from, const BeneathPath &to);
};
