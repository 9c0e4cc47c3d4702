#pragma once

#include <QString>

// Where the program finds its own files. The build tree and an installed tree share one shape:
// bin/corvane-crm, libexec/corvane-crm/ (auxiliary executables), share/corvane-crm/ (resources).
// Tests point these at folders of their own.
namespace BundleLocations {

// The tree's root: the parent of the executable's folder unless overridden.
QString root();
void setRootForTesting(const QString &root);

// libexec/corvane-crm/<name>, whether it exists or not.
QString auxiliaryExecutable(const QString &name);
// share/corvane-crm/<name>, whether it exists or not.
QString resource(const QString &name);

} // namespace BundleLocations
