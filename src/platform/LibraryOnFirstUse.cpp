/*
 * Opens a system library with dlopen and looks up its functions, turning a failure of either step
 * into an InstallationError that names the library, what stops working and the package. The
 * loader's own message goes to the log, not into that error. The constructor throws unless it got
 * a handle, so address can rely on having one. A mutex guards the table of replacement files that
 * the constructor consults by soname.
 */
#include "LibraryOnFirstUse.h"

#include "InstallationError.h"
#include "LoaderMessage.h"

#include <QLoggingCategory>

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace {

Q_LOGGING_CATEGORY(libraryLog, "corvane.libraries")

std::mutex replacementsLock;
std::map<std::string, std::string> replacements;

// Returns a copy made under the lock, so the name stays valid if the table changes afterwards.
std::string fileOf(const char *soname) {
    const std::lock_guard lock(replacementsLock);
    const auto replacement = replacements.find(soname);
    return replacement == replacements.end() ? std::string(soname) : replacement->second;
}

} // namespace

LibraryOnFirstUse::LibraryOnFirstUse(const Library &library)
    : m_library(library) {
    // RTLD_NOW makes unresolved functions fail here instead of at a later call. RTLD_NODELETE
    // keeps the library mapped, and with it the function pointers handed out.
    m_handle = dlopen(fileOf(library.soname).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (m_handle)
        return;
    // Taken at once, since a later dl call could replace the message.
    const LoaderMessage message = LoaderMessage::take();
    qCWarning(libraryLog, "Cannot open %s: %s", library.soname, qPrintable(message.text()));
    // A file that is there but not a library of this system: named damaged, not missing.
    const bool damaged = !message.notFound() && message.momentaryCode() == 0;
    throw InstallationError(
        (damaged ? QStringLiteral("Системная библиотека %1 повреждена или другой версии: %2. "
                                  "Переустановите пакет %3.")
                 : QStringLiteral("Не найдена системная библиотека %1: %2. Установите пакет %3."))
            .arg(QLatin1String(library.soname), QString::fromUtf8(library.unavailable),
                 QLatin1String(library.package)));
}

void *LibraryOnFirstUse::address(const char *name) const {
    // Clears an older error, so the message taken below belongs to this lookup.
    dlerror();
    if (void *function = dlsym(m_handle, name))
        return function;
    qCWarning(libraryLog, "Cannot find %s in %s: %s", name, m_library.soname,
              qPrintable(LoaderMessage::take().text()));
    throw InstallationError(
        QStringLiteral("В системной библиотеке %1 нет функции %2: библиотека повреждена или "
                       "другой версии, %3. Переустановите пакет %4.")
            .arg(QLatin1String(m_library.soname), QLatin1String(name),
                 QString::fromUtf8(m_library.unavailable), QLatin1String(m_library.package)));
}

void LibraryOnFirstUse::replaceForTesting(const char *soname, const char *file) {
    const std::lock_guard lock(replacementsLock);
    replacements[soname] = file;
}
