#pragma once

#include "BeneathPath.h"

#include <QString>

// Folders the program creates are for its user only (mode 0700, whatever the umask says).
// Failures are SystemError.
namespace PrivateFolder {

// Creates exactly that folder; its parent must exist (reached without following links below
// the base), and an existing item is an error (EEXIST).
void create(const BeneathPath &place);
// Creates `path` and every missing folder above it, each with 0700; folders that exist already
// are accepted as they are.
void createPath(const QString &path);

} // namespace PrivateFolder
