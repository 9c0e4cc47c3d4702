/*
 * Joins fixed subfolders to a root that is looked up on each call, so an override affects the next
 * path asked for.
 */
#include "BundleLocations.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString &overriddenRoot() {
    static QString root;
    return root;
}
} // namespace

namespace BundleLocations {

QString root() {
    if (!overriddenRoot().isEmpty())
        return overriddenRoot();
    // An executable in /opt/app/bin gives the root /opt/app.
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    return dir.absolutePath();
}

// An empty `root` brings back the derived one.
void setRootForTesting(const QString &root) {
    overriddenRoot() = root;
}

QString auxiliaryExecutable(const QString &name) {
    return root() + QStringLiteral("/libexec/corvane-crm/") + name;
}

QString resource(const QString &name) {
    return root() + QStringLiteral("/share/corvane-crm/") + name;
}

} // namespace BundleLocations
