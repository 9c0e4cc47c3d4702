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

} // namespace TestEnvironment
