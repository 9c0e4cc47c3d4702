#pragma once

#include <QString>

// A private working folder that is removed with all its content when the object goes away,
// on every path out of the operation that owns it. Folders still alive when the program quits
// are removed by removeAllLive() (called after the child processes have been ended).
class ScratchFolder {
public:
    // A fresh folder (0700) in the folder that holds `destination`, so that a result moves
    // into place by one rename on the same volume. Throws SystemError.
    static ScratchFolder beside(const QString &destination);
    // Creates exactly `path` (0700), without creating missing parent folders. Throws SystemError.
    static ScratchFolder create(const QString &path);

    ScratchFolder(ScratchFolder &&other) noexcept;
    ScratchFolder &operator=(ScratchFolder &&) = delete;
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    ~ScratchFolder();

    QString path() const { return m_path; }
    // path() + "/" + name
    QString filePath(const QString &name) const;

    // Removes every scratch folder that is still alive. For the program's end only.
    static void removeAllLive();
    // Removes a folder tree without following symbolic links; failures are ignored.
    static void removeTree(const QString &path);

private:
    explicit ScratchFolder(QString path);
    QString m_path;
};
