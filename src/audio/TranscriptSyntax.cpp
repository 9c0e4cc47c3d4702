#include "TranscriptSyntax.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace TranscriptSyntax {

std::optional<qint64> parseInteger(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate toward the negative side, which holds one more value than the positive one.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return std::nullopt;
    return -value;
}

namespace {

char32_t codePointAt(QStringView text, qsizetype pos) {
    const QChar c = text[pos];
    if (c.isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[pos + 1]);
    return c.unicode();
}

char32_t codePointBefore(QStringView text, qsizetype pos) {
    const QChar c = text[pos - 1];
    if (c.isLowSurrogate() && pos >= 2 && text[pos - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[pos - 2], c);
    return c.unicode();
}

// Characters that join the character after them (grapheme break property Prepend).
bool mayPrepend(char32_t c) {
    return (c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F || c == 0x0890 ||
           c == 0x0891 || c == 0x08E2 || c == 0x0D4E || c == 0x110BD || c == 0x110CD ||
           (c >= 0x111C2 && c <= 0x111C3) || c == 0x1193F || c == 0x11941 || c == 0x11A3A ||
           (c >= 0x11A84 && c <= 0x11A89) || c == 0x11D46 || c == 0x11F02;
}

// Characters that may join the character before them (Extend, ZWJ, SpacingMark). Nothing
// below U+0300 does; the categories cover combining marks, joiners, emoji modifiers and tags.
bool mayExtend(char32_t c) {
    if (c < 0x0300)
        return false;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Symbol_Modifier:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other: // Hangul and a few Brahmic letters
        return true;
    default:
        return false;
    }
}

} // namespace

bool isWholeCharacter(QStringView text, qsizetype pos) {
    // The common case answered at once: no character below U+0300 extends the one before it,
    // none below U+0600 prepends to the one after it, and surrogates lie above both.
    const char16_t next = pos + 1 < text.size() ? text[pos + 1].unicode() : 0;
    const char16_t previous = pos > 0 ? text[pos - 1].unicode() : 0;
    if (next < 0x0300 && previous < 0x0600)
        return true;
    const bool before = pos > 0 && mayPrepend(codePointBefore(text, pos));
    const bool after = pos + 1 < text.size() && mayExtend(codePointAt(text, pos + 1));
    if (!before && !after)
        return true;
    // Rare: let the full grapheme rules decide.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.setPosition(pos);
    if (!finder.isAtBoundary())
        return false;
    finder.setPosition(pos + 1);
    return finder.isAtBoundary();
}

qsizetype indexOfWhole(QStringView text, QChar ch, qsizetype from) {
    // The characters looked for sit a few characters in, where a plain loop beats a call into
    // the library.
    const char16_t *units = text.utf16();
    for (qsizetype pos = qMax<qsizetype>(from, 0); pos < text.size(); ++pos)
        if (units[pos] == ch.unicode() && isWholeCharacter(text, pos))
            return pos;
    return -1;
}

QStringView trimBlanksAndTabs(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.sliced(begin, end - begin);
}

QList<QStringView> nonEmptyLines(QStringView text) {
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text[i].unicode()) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029:
            if (i > start)
                lines.append(text.sliced(start, i - start));
            start = i + 1; // a CR LF pair only leaves an empty line, which is dropped
            break;
        default:
            break;
        }
    }
    if (text.size() > start)
        lines.append(text.sliced(start));
    return lines;
}

} // namespace TranscriptSyntax
