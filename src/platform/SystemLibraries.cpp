/*
 * Finds the system library that kept a module from loading and words the error for the user.
 * blame() first takes the name of a library the loader could not find, then has examine() open the
 * needed ones, and last turns to a path in the message. missing() and damaged() name the package
 * to install when find() knows the library.
 */
#include "SystemLibraries.h"

#include <QLoggingCategory>

#include <dlfcn.h>

namespace {

Q_LOGGING_CATEGORY(lcSystemLibraries, "corvane.libraries")

// The libraries of the run-time packages, each with a function that every version of it has.
struct Known {
    const char *soname;
    const char *package;
    const char *function;
};
// Only libraries listed here are opened by blame(); a needed name without an entry is passed over.
constexpr Known known[] = {
    {"libpulse.so.0", "libpulse0", "pa_context_new"},
    {"libcrypto.so.3", "libssl3", "OPENSSL_init_crypto"},
    {"libssl.so.3", "libssl3", "OPENSSL_init_ssl"},
};

const Known *find(const QByteArray &soname) {
    for (const Known &library : known)
        if (soname == library.soname)
            return &library;
    return nullptr;
}

// Without a slash lastIndexOf() gives -1, so mid(0) returns the whole name.
QByteArray fileName(const QByteArray &path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

// Opens the library as the loader finds it: whether it is missing or of no use. A passing
// failure judges nothing.
std::optional<InstallationError> examine(const Known &library) {
    // RTLD_NOW resolves every function at once, so an unresolved one fails here and not at a later
    // call.
    void *handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const LoaderMessage message = LoaderMessage::take();
        qCWarning(lcSystemLibraries, "Cannot open %s: %s", library.soname,
                  qPrintable(message.text()));
        if (message.momentaryCode() != 0)
            return std::nullopt;
        return message.notFound() ? SystemLibraries::missing(library.soname)
                                  : SystemLibraries::damaged(library.soname);
    }
    // A file can open and still lack the function, so both are checked. The address is only
    // compared with null and not kept past dlclose().
    const bool whole = dlsym(handle, library.function) != nullptr;
    dlclose(handle);
    if (whole)
        return std::nullopt;
    qCWarning(lcSystemLibraries, "No %s in %s", library.function, library.soname);
    return SystemLibraries::damaged(library.soname);
}

} // namespace

namespace SystemLibraries {

InstallationError missing(const QByteArray &soname) {
    const Known *library = find(soname);
    const QString name = QString::fromLocal8Bit(soname);
    // Both places are filled in one pass, so a percent sign in the name is not mistaken for one.
    return InstallationError(
        library ? QStringLiteral("Не найдена системная библиотека %1. Установите пакет %2.")
                      .arg(name, QLatin1String(library->package))
                : QStringLiteral("Не найдена системная библиотека %1. Переустановите программу.")
                      .arg(name));
}

InstallationError damaged(const QByteArray &soname) {
    const Known *library = find(soname);
    const QString name = QString::fromLocal8Bit(soname);
    return InstallationError(
        library ? QStringLiteral("Системная библиотека %1 повреждена или другой версии. "
                                 "Переустановите пакет %2.")
                      .arg(name, QLatin1String(library->package))
                : QStringLiteral("Системная библиотека %1 повреждена или другой версии. "
                                 "Переустановите программу.")
                      .arg(name));
}

std::optional<InstallationError> blame(const LoaderMessage &message, const QByteArray &loadedAs,
                                       std::initializer_list<const char *> needed) {
    const QByteArray object = message.object();
    if (message.notFound() && !object.contains('/'))
        return missing(object);
    // The first fault found ends the search; a library that opens whole, or fails only for the
    // moment, leads on to the next.
    for (const char *soname : needed)
        if (const Known *library = find(soname))
            if (std::optional<InstallationError> fault = examine(*library))
                return fault;
    // A path equal to loadedAs is the module itself and blames no library. Other paths are cut to
    // the file name, since find() compares whole sonames.
    if (object.contains('/') && object != loadedAs)
        return message.notFound() ? missing(fileName(object)) : damaged(fileName(object));
    return std::nullopt;
}

} // namespace SystemLibraries
