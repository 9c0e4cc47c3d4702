#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// The small text rules that the transcript writer and reader share. They are exact on purpose:
// Qt's looser helpers (toLongLong, trimmed, split on QRegularExpression) accept blanks, other
// white space or other line breaks that the transcript format does not.
namespace TranscriptSyntax {

// The largest transcript file that is read: room for a transcript of 100,000 lines of over 600
// bytes each, while a file that could never be a transcript is not read into memory.
inline constexpr qint64 fileLimit = 64 * 1024 * 1024;

// A decimal integer as a signed 64-bit parser reads it: an optional "+" or "-", then ASCII digits
// only; no blanks, nothing else, no overflow.
std::optional<qint64> parseInteger(QStringView text);

// True when the one-code-unit character at `pos` is a user-perceived character on its own, that
// is, no combining mark, joiner or prepended mark makes it part of a larger grapheme cluster.
bool isWholeCharacter(QStringView text, qsizetype pos);

// The position of the first whole character `ch` at or after `from`, or -1.
qsizetype indexOfWhole(QStringView text, QChar ch, qsizetype from = 0);

// `text` without blanks and tabs at either end (other white space stays).
QStringView trimBlanksAndTabs(QStringView text);

// The lines of `text` split at every Unicode line break (LF, VT, FF, CR, CR LF, NEL, LS, PS),
// empty lines dropped.
QList<QStringView> nonEmptyLines(QStringView text);

} // namespace TranscriptSyntax
