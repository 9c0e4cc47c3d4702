#pragma once

#include <QString>

// Shows a file in the desktop's file manager, selected (the freedesktop.org FileManager1
// "ShowItems" call); where no file manager answers it, the file's folder is opened instead.
// Returns at once.
namespace FileReveal {

void show(const QString &path);

} // namespace FileReveal
