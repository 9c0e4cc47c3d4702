/*
 * Sets process-wide state for a test program (environment variables, standard paths, default
 * locale and bundle root) and finds the build and source trees through environment variables.
 */
#include "TestEnvironment.h"

#include "platform/BundleLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace TestEnvironment {

void prepare() {
    // Static, so the folder lasts until the program exits and repeated calls share it.
    static QTemporaryDir profile;
    // A private home too, so that Documents and every other profile folder are the test's own.
    const QString home = profile.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    qputenv("HOME", home.toLocal8Bit());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        // XDG_DATA_HOME, for example, points to the sub folder "xdg_data_home".
        const QString path = profile.path() + u'/' + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    }
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    BundleLocations::setRootForTesting(buildDir());
}

QString buildDir() {
    return QString::fromLocal8Bit(qgetenv("CRM_BUILD_DIR"));
}

QString sourceDir() {
    return QString::fromLocal8Bit(qgetenv("CRM_SOURCE_DIR"));
}

void linkProgramModules(const QString &root) {
    const QDir built(buildDir() + QStringLiteral("/libexec/corvane-crm"));
    const QString target = root + QStringLiteral("/libexec/corvane-crm");
    QDir().mkpath(target);
    // Results are ignored and an existing link stays as it is, so linking into the same bundle
    // twice does no harm.
    for (const QFileInfo &module : built.entryInfoList({QStringLiteral("*.so")}, QDir::Files))
        QFile::link(module.absoluteFilePath(), target + u'/' + module.fileName());
}

} // namespace TestEnvironment
