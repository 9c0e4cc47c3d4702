#pragma once

#include "BeneathPath.h"
#include "DirectoryHandle.h"

#include <QString>

#include <optional>

// A private working folder that is removed with all its content when the object goes away,
// on every path out of the operation that owns it. Folders still alive when the program quits
// are removed by removeAllLive() (called after the child processes have been ended).
//
// While the object lives it holds a lock (flock) on a file inside its folder. A folder left
// behind by a run that ended without cleaning up (a crash, a kill) has a free lock, and
// removeAbandoned() takes such folders away; one whose work still runs, in this process or
// another, keeps its lock and is left alone.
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
    // Removes the scratch folders directly inside `folder` whose work no longer runs: entries
    // named like the ones beside() makes (".corvane-work-" and six letters or digits) that are
    // real folders of this user and whose lock can be taken (a folder from before locks, with
    // no lock file, counts as free). Nothing else is touched and no link is followed. Never
    // fails; returns how many were removed.
    static int removeAbandoned(const DirectoryHandle &folder);
    // Removes a folder tree (or a single item) without following symbolic links; failures are
    // ignored.
    static void removeTree(const BeneathPath &place);

private:
    ScratchFolder(DirectoryHandle parent, QString name, DirectoryHandle handle, int lock);
    // Makes the lock of a folder just created and takes it; a scratch folder for that.
    static ScratchFolder claim(DirectoryHandle parent, const QString &name);

    std::optional<DirectoryHandle> m_parent;
    std::optional<DirectoryHandle> m_handle;
    QString m_name;
    QString m_path;
    int m_lock = -1;
};
