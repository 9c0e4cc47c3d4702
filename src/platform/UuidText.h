#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// The one text form of a UUID in file names and files: 36 characters, 8-4-4-4-12 hexadecimal
// digits with hyphens, no braces. Written in upper case; read in either case.
namespace UuidText {

// Upper case, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
QString text(const QUuid &uuid);
// Strictly the form above (no braces, no blanks, no other length); none otherwise.
std::optional<QUuid> parse(QStringView text);

} // namespace UuidText
