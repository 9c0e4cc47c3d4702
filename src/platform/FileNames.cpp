/*
 * Shortens a file name's stem grapheme by grapheme against a byte budget, keeping the extension
 * whole.
 */
#include "FileNames.h"

#include "AtomicFile.h"

#include <QFile>
#include <QTextBoundaryFinder>

namespace FileNames {

QString fitted(const QString &stem, const QString &extension, qsizetype maximumCharacters) {
    const qsizetype room = AtomicFile::longestName - QFile::encodeName(extension).size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stem);
    qsizetype end = 0;
    qsizetype bytes = 0;
    for (qsizetype count = 0; maximumCharacters < 0 || count < maximumCharacters; ++count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        bytes += QFile::encodeName(stem.mid(end, next - end)).size();
        // `end` still marks the previous boundary, so an overflowing character is dropped whole:
        // with room for 4 bytes, "abcé" (5 in UTF-8) becomes "abc".
        if (bytes > room)
            break;
        end = next;
    }
    return stem.left(end) + extension;
}

} // namespace FileNames
