#pragma once

#include <QString>

// Renames within one volume, reported as SystemError (errno and the destination path).
class FileRename {
public:
    // rename(2): replaces an existing destination atomically.
    static void replacing(const QString &from, const QString &to);
    // Fails with EEXIST when the destination exists, even if it appears at the last moment.
    // renameat2 with RENAME_NOREPLACE; on file systems without it, link + unlink.
    static void exclusive(const QString &from, const QString &to);
    // The link + unlink form of exclusive(), on its own so that it can be exercised directly.
    static void exclusiveByLink(const QString &from, const QString &to);
};
