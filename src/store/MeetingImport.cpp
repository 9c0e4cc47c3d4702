/*
 * Fills in a new import request from the path of its source file, taking the title and the
 * extension from the same split of the file name.
 */
#include "MeetingImport.h"

#include "audio/VideoFormat.h"

namespace {
QString fileName(const QString &path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Index of the dot before the extension, or -1.
qsizetype extensionDot(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // "a.tar.gz" gives 5, the last dot; ".hidden" and "name." give -1, so the whole name counts as
    // the title.
    return dot > 0 && dot + 1 < name.size() ? dot : -1;
}
} // namespace

MeetingImport::MeetingImport(const QString &source, std::optional<QUuid> groupID,
                             RetentionSettings retention)
    : id(QUuid::createUuid())
    , source(source)
    , isVideo(VideoFormat::fromRawValue(pathExtension(source).toLower()).has_value())
    , date(Date::now())
    , groupID(groupID)
    , retention(retention) {
    const QString name = fileName(source);
    const qsizetype dot = extensionDot(name);
    title = dot < 0 ? name : name.left(dot);
}

QString MeetingImport::pathExtension(const QString &path) {
    const QString name = fileName(path);
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}
