#pragma once

#include "BeneathPath.h"
#include "DirectoryHandle.h"

#include <QString>

#include <optional>

// A private working folder that is removed with all its content when the object goes away,
// on every path out of the operation that owns it. Folders still alive when the program quits
// are removed by removeAllLive() (called after the child processes have been ended).
class ScratchFolder {
public:
    // A fresh hidden folder (0700) in the folder that holds `destination`, so that a result
    // moves into place by one rename on the same volume. Throws SystemError.
    static ScratchFolder beside(const BeneathPath &destination);
    // Creates exactly that folder (0700), without creating missing parent folders. Throws
    // SystemError.
    static ScratchFolder create(const BeneathPath &place);

    ScratchFolder(ScratchFolder &&other) noexcept;
    ScratchFolder &operator=(ScratchFolder &&) = delete;
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    ~ScratchFolder();

    QString path() const { return m_path; }
    // path() + "/" + name
    QString filePath(const QString &name) const;
    // The folder, open: what is done inside it does not depend on the folders above it.
    const DirectoryHandle &handle() const { return *m_handle; }
    // `relative` inside the folder, reached through handle().
    BeneathPath place(const QString &relative) const { return BeneathPath(*m_handle, relative); }

    // Removes every scratch folder that is still alive. For the program's end only.
    static void removeAllLive();
    // Removes a folder tree (or a single item) without following symbolic links; failures are
    // ignored.
    static void removeTree(const BeneathPath &place);

private:
    ScratchFolder(DirectoryHandle parent, QString name);

    std::optional<DirectoryHandle> m_parent;
    std::optional<DirectoryHandle> m_handle;
    QString m_name;
    QString m_path;
};
