#pragma once

#include <QString>

// The program's own modules (libexec/corvane-crm/<name>): parts that load libraries the first
// window does not need, opened at their first use.
namespace ProgramModule {

// The function `symbol` of the module `name`, opened now unless it is open already and never
// closed (what it makes may outlive any one caller and run on any thread). Null, with `error`
// set to the loader's message, when the module or the function cannot be found. Call it once
// and keep the result: it may block while the module loads.
void *entry(const QString &name, const char *symbol, QString *error);

} // namespace ProgramModule
