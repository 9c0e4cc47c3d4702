/*
 * Opens a Qt plugin with dlopen ahead of Qt and turns a failure into an exception. Under one
 * mutex, load() checks the set of files already loaded, has locate() search Qt's folders, then
 * opens what it found. Only a success enters the set, so a failure is never remembered.
 */
#include "PluginOnFirstUse.h"

#include "InstallationError.h"
#include "LoaderMessage.h"
#include "SystemLibraries.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

#include <dlfcn.h>

namespace {

Q_LOGGING_CATEGORY(lcPlugins, "corvane.plugins")

// The plugin in the first of Qt's plugin folders that has it, where Qt looks too; empty if none.
QString locate(const QString &file) {
    for (const QString &folder : QCoreApplication::libraryPaths()) {
        const QString path = folder + u'/' + file;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

} // namespace

namespace PluginOnFirstUse {

void load(const QString &file, std::initializer_list<const char *> needed) {
    static QMutex mutex;
    static QSet<QString> loaded;
    const QMutexLocker lock(&mutex);
    if (loaded.contains(file))
        return;
    // For "multimedia/libffmpegmediaplugin.so" this is "libffmpegmediaplugin.so": errors about the
    // plugin itself name it without its folder.
    const QByteArray name = QFile::encodeName(QFileInfo(file).fileName());
    const QString path = locate(file);
    if (path.isEmpty()) {
        qCWarning(lcPlugins, "No plugin %s in %s", qPrintable(file),
                  qPrintable(QCoreApplication::libraryPaths().join(u':')));
        throw SystemLibraries::missing(name);
    }
    // Never closed: Qt's own loading finds it loaded.
    const QByteArray encoded = QFile::encodeName(path);
    // RTLD_NOW resolves every symbol here, so a missing function fails this call instead of
    // surfacing at its first use.
    if (dlopen(encoded.constData(), RTLD_NOW | RTLD_LOCAL)) {
        loaded.insert(file);
        return;
    }
    const LoaderMessage message = LoaderMessage::take();
    qCWarning(lcPlugins, "Cannot load %s: %s", encoded.constData(), qPrintable(message.text()));
    // A passing cause is ruled out first, then a library; the plugin is called damaged only when
    // neither explains the failure.
    if (const int code = message.momentaryCode())
        throw InstallationError::momentaryFailure(code, path, message.text());
    if (std::optional<InstallationError> fault = SystemLibraries::blame(message, encoded, needed))
        throw *fault;
    throw SystemLibraries::damaged(name);
}

} // namespace PluginOnFirstUse
