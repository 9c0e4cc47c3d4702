#pragma once

#include <QString>

// Common set-up of every test executable: a private profile (never the user's real one),
// the Russian locale, and the build tree as the program's bundle.
namespace TestEnvironment {

// Call first in initTestCase(): a temporary HOME and XDG folders, QStandardPaths test mode,
// ru_RU locale, bundle root = the build folder.
void prepare();
// The build folder (CRM_BUILD_DIR), where bin/, libexec/ and share/ are laid out.
QString buildDir();
// The source folder (CRM_SOURCE_DIR).
QString sourceDir();
// Links the program's own modules (libexec/corvane-crm/*.so of the build) into the bundle at
// `root`: a test's bundle stands in for tools and resources, not for the program's code.
void linkProgramModules(const QString &root);

} // namespace TestEnvironment
