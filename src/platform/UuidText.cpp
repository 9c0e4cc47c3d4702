/*
 * Turns UUIDs into text and back, checking each character itself before Qt parses, since Qt's
 * parser also accepts braces.
 */
#include "UuidText.h"

namespace UuidText {

QString text(const QUuid &uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parse(QStringView text) {
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Hyphens follow 8, 4, 4 and 4 digits: 8, 8+1+4 = 13, 18, 23.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                     (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    // Text of all zeros passes too, giving a null QUuid rather than none.
    return QUuid::fromString(text);
}

} // namespace UuidText
