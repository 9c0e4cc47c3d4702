#pragma once

#include "DirectoryHandle.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

// A place below a folder that is trusted as it is (a library root, a scratch folder of ours, or
// simply the folder of a path): each component below that folder is entered without following
// a symbolic link, so a folder swapped for a link after it was looked at cannot lead a create,
// write, rename or removal somewhere else. The file calls of the platform layer take it.
class BeneathPath {
public:
    // No place (an empty path).
    BeneathPath() = default;
    // A plain path: its folder is trusted as it stands, only its last component is below it
    // (what a path means to the file calls anyway: a link as the last component is never
    // followed by them).
    BeneathPath(const QString &path);
    // `relative` ("Meetings/<ID>/meeting.json") below the folder at `base`.
    BeneathPath(QString base, QString relative);
    // `relative` below a folder that is open already.
    BeneathPath(DirectoryHandle base, QString relative);

    // base + "/" + relative: for messages, and for calls that take paths.
    QString path() const;
    // The last component.
    QString name() const;
    // The item `name` inside this one.
    BeneathPath child(const QString &name) const;

    // The folder that holds the item, reached without following links below the base. Throws
    // SystemError with the item's path (ENOTDIR or ELOOP for a link on the way).
    DirectoryHandle openParent() const;
    // The item itself as a folder, reached the same way.
    DirectoryHandle openFolder() const;
    // The folder the place is below, as it stands (the folder of a plain path).
    DirectoryHandle openBase() const;

    // Two places are the same when their paths are written alike.
    friend bool operator==(const BeneathPath &a, const BeneathPath &b) {
        return a.path() == b.path();
    }
    friend size_t qHash(const BeneathPath &place, size_t seed = 0) {
        return qHash(place.path(), seed);
    }

private:
    DirectoryHandle base() const;
    QString parentRelative() const;

    QString m_basePath;
    std::optional<DirectoryHandle> m_base;
    QString m_relative;
};
