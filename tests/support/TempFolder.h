#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private folder for one test, removed with its content afterwards. Each object gets a fresh
// folder, so tests stay apart under parallel ctest.
class TempFolder {
public:
    TempFolder();

    QString path() const { return m_dir.path(); }
    // path() + "/" + name (nothing is created).
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Writes `data` to `name` (sub folders are created) and returns the path.
    QString write(const QString &name, const QByteArray &data = {}) const;
    // Creates the sub folder `name` (with parents) and returns its path.
    QString mkdir(const QString &name) const;
    // Every entry of this folder, hidden ones included, sorted; "." and ".." left out.
    QStringList entries() const { return entries(path()); }
    static QStringList entries(const QString &folder);
    // Whole content of a file (empty when it cannot be read).
    static QByteArray read(const QString &path);

private:
    QTemporaryDir m_dir;
};
