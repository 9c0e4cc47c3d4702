#pragma once

#include <QString>

// Names the program proposes for files the user saves.
namespace FileNames {

// `stem` followed by `extension`, the stem cut at a character boundary (a whole user-perceived
// character, never inside a UTF-8 sequence or a surrogate pair) so that the whole name and the
// atomic writer's temporary name made from it fit the file system's limit of 255 bytes. With
// `maximumCharacters` zero or more, the stem keeps at most that many user-perceived characters.
QString fitted(const QString &stem, const QString &extension, qsizetype maximumCharacters = -1);

} // namespace FileNames
