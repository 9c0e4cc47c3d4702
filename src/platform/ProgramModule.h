#pragma once

#include <QString>

#include <initializer_list>

// The program's own modules (libexec/corvane-crm/<name>): parts that load libraries the first
// window does not need, opened at their first use.
namespace ProgramModule {

// The function `symbol` of the module `name`, opened at the first call for it (any thread; the
// first call waits for the load) and never closed: what it makes may outlive any one caller and
// run on any thread. Before the file is mapped it must be a whole regular file of this build
// (ModuleImage): a missing, cut, foreign or otherwise unusable one throws InstallationError, at
// every call, is logged once, and nothing of it runs. A module that fails to open for a passing
// reason (too many open files, say) or because a system library it links is missing or damaged
// throws the InstallationError that names the cause, and the next call tries again. `needed`:
// the system libraries of the run-time packages that it links ("libpulse.so.0"), examined when
// it does not load (SystemLibraries::blame).
void *entry(const QString &name, const char *symbol,
            std::initializer_list<const char *> needed = {});

} // namespace ProgramModule
