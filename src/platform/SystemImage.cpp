/*
 * Turns a symbol name into an icon: a fixed table gives the file name, the PNG of each size is
 * read from the program's resources, and its shape is filled with the palette's text colour.
 * Finished icons stay in a static cache without a lock, so a repeated call reads no image.
 * symbols() lists the keys of the same table.
 */
#include "SystemImage.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace {

// Symbol -> the file name under resources/icons/<size>/ (freedesktop.org names, for readers).
const QHash<QString, QString> &files() {
    // Symbols may share a file: mic and waveform.and.mic both give audio-input-microphone. Keys
    // must stay unique, since QHash keeps only the last of two equal ones.
    static const QHash<QString, QString> table = {
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("doc.text"), QStringLiteral("text-x-generic")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("dialog-error")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("film"), QStringLiteral("video-x-generic")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("folder.badge.gearshape"), QStringLiteral("folder-open")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("headphones"), QStringLiteral("audio-headphones")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information")},
        {QStringLiteral("mic"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("person.2"), QStringLiteral("system-users")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("avatar-default")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("record.circle.fill"), QStringLiteral("media-record")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-export")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("text.alignleft"), QStringLiteral("format-justify-left")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("tray"), QStringLiteral("inbox")},
        {QStringLiteral("tray.full"), QStringLiteral("mail-folder-inbox")},
        {QStringLiteral("waveform"), QStringLiteral("audio-x-generic")},
        {QStringLiteral("waveform.and.mic"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
    };
    return table;
}

// Each size is also a folder name in the resources; one without a readable PNG is skipped by
// icon().
constexpr int sizes[] = {16, 24, 32, 48, 64};

} // namespace

QIcon SystemImage::icon(const QString &symbol) {
    const QString file = files().value(symbol);
    // Unknown symbols leave before the cache, so they add no entries to it.
    if (file.isEmpty())
        return QIcon();
    const QColor colour = QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
    // Built once per symbol and colour; a new palette gets icons in its own colour.
    static QHash<QString, QIcon> made;
    // The key includes the alpha: mic in opaque black is "mic/#ff000000", and the same black half
    // transparent gets its own entry.
    const QString key = symbol + u'/' + colour.name(QColor::HexArgb);
    if (const auto found = made.constFind(key); found != made.constEnd())
        return *found;
    QIcon icon;
    // For trash at size 16 the path is :/icons/16/user-trash.png. If no size can be read, the icon
    // stays null and is cached like that.
    for (const int size : sizes) {
        // The format is named and not sniffed: sniffing opens every image-format plugin.
        QImageReader reader(QStringLiteral(":/icons/%1/%2.png").arg(size).arg(file), "png");
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (image.isNull())
            continue;
        // The shape is the image's coverage; the colour is the palette's.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        // SourceIn scales the fill by the alpha already in the image: under an opaque colour, a
        // pixel of alpha 128 takes that colour at alpha 128, and a clear pixel stays clear. The
        // PNG's own colours are lost.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    made.insert(key, icon);
    return icon;
}

QStringList SystemImage::symbols() {
    QStringList names = files().keys();
    // QHash keeps its keys in no fixed order, so sorting makes the list the same on every call and
    // run.
    names.sort();
    return names;
}
