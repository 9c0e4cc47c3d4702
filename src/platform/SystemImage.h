#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

// The program's icons, asked for by the names of the symbols the interface shows ("mic",
// "folder", "trash", …). They are compiled into the program, so every one is there with any
// desktop icon theme or none, and are drawn in the palette's text colour as one set. This is the
// one list of icon names the program uses.
namespace SystemImage {

// A null icon for a symbol that is not in the list. Main thread only.
QIcon icon(const QString &symbol);

// Every symbol of the list.
QStringList symbols();

} // namespace SystemImage
