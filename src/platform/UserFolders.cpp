/*
 * Resolves the data and Documents folders to absolute, cleaned paths, and throws SystemError with
 * ENOENT when the environment yields none.
 */
#include "UserFolders.h"

#include "LocalizedError.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>

namespace UserFolders {

QString dataHome() {
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value counts as unset, because it would point elsewhere with each change of the
    // working directory.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        throw SystemError(ENOENT, QStringLiteral("~/.local/share"));
    return QDir::cleanPath(home + QStringLiteral("/.local/share"));
}

QString documents() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        throw SystemError(ENOENT, QStringLiteral("Documents"));
    return QDir::cleanPath(path);
}

} // namespace UserFolders
