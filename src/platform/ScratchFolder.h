#pragma once

#include "BeneathPath.h"
#include "DirectoryHandle.h"

#include <QString>

#include <optional>

// A private working folder that is removed with all its content when the object goes away,
// on every path out of the operation that owns it. Folders still alive when the program quits
// are removed by removeAllLive() (called after the child processes have been ended).
//
// Every scratch folder holds a marker file made with it (markerName, with exactly
// markerContent), and while the object lives it holds a lock (flock) on that file. A folder
// left behind by a run that ended without cleaning up (a crash, a kill) has the marker and a
// free lock, and removeAbandoned() takes such folders away. A folder without the marker is not
// ours to remove, whatever its name; one whose work still runs, in this process or another,
// keeps its lock and is left alone.
class ScratchFolder {
public:
    // What proves a folder to be a scratch folder of this program: no folder of a user holds
    // this file with this content by chance.
    static constexpr char markerName[] = ".corvane-scratch";
    static constexpr char markerContent[] =
        "Corvane CRM scratch folder 6c0f1e52-3b7a-4d19-8e2c-a45d9b70f318\n";

    // A fresh hidden folder (0700) in the folder that `destination` is placed below (its base:
    // the library root for a place in the library, the folder of a plain path), so that a result
    // moves into place by one rename on the same volume and every scratch folder of a library
    // is in its root. Throws SystemError.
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
    // named like the ones beside() makes (".corvane-work-" and six letters or digits) that,
    // opened without following a link, are folders of this user holding a marker file of this
    // user with exactly the marker's content, whose lock can be taken. Nothing else is touched
    // and no link is followed. Never fails; returns how many were removed.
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
