#pragma once

#include "InstallationError.h"
#include "LoaderMessage.h"

#include <QByteArray>

#include <initializer_list>
#include <optional>

// The system libraries that the program's modules and the Qt plugins they bring need, named to
// the user when one of them keeps a module or plugin from loading: missing, or there but damaged
// or of another version, with the package that holds it (when it is one of the program's
// run-time packages) or else the advice to reinstall the program.
namespace SystemLibraries {

InstallationError missing(const QByteArray &soname);
InstallationError damaged(const QByteArray &soname);

// The system library at fault when the loader did not load the file `loadedAs` and said
// `message`, or nothing when the fault is not a system library's (the file itself, or a passing
// state the caller names). A library the loader found nowhere names itself; a damaged one only
// sometimes does ("file too short"), while a function missing from one ("undefined symbol") names
// the library that wanted it, so the libraries `needed` ("libpulse.so.0"; those the program
// knows the package of), are examined themselves first, in that order.
std::optional<InstallationError> blame(const LoaderMessage &message, const QByteArray &loadedAs,
                                       std::initializer_list<const char *> needed);

} // namespace SystemLibraries
