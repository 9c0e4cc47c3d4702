#include "ReportFiles.h"

#include "AnalysisFailure.h"

#include "platform/AtomicFile.h"
#include "platform/FileStatus.h"
#include "platform/JsonDecodingError.h"
#include "platform/LocalizedError.h"
#include "platform/PrivateFolder.h"
#include "platform/RegularFile.h"
#include "platform/UuidText.h"

#include <algorithm>
#include <cerrno>

namespace {

const QString extension = QStringLiteral(".json");

// The report's id in lower case, then ".json".
QString fileName(const AnalysisReport &report) {
    return UuidText::text(report.id).toLower() + extension;
}

// The file's report when it is one this user may see under this name; none otherwise.
std::optional<AnalysisReport> readReport(const QString &path, const QUuid &nameId,
                                         const QString &owner, const QString &issuer) {
    try {
        const QByteArray data =
            RegularFile::read(path, ReportFiles::maximumFileSize, RegularFile::Links::refuse);
        AnalysisReport report = AnalysisReport::decode(JsonReader(JsonReader::parseObject(data)));
        if (report.owner != owner || report.owner_issuer != issuer || report.id != nameId)
            return std::nullopt;
        return report;
    } catch (const LocalizedError &) {
        return std::nullopt;
    }
}

// Whether the file at `path` is a report of the same owner and issuer as `report`. An item that
// cannot be read at all throws SystemError.
bool sameOwner(const QString &path, const AnalysisReport &report) {
    const QByteArray data =
        RegularFile::read(path, ReportFiles::maximumFileSize, RegularFile::Links::refuse);
    try {
        const AnalysisReport stored =
            AnalysisReport::decode(JsonReader(JsonReader::parseObject(data)));
        return stored.owner == report.owner && stored.owner_issuer == report.owner_issuer;
    } catch (const JsonDecodingError &) {
        return false;
    }
}

} // namespace

bool ReportFiles::validFolder() const {
    try {
        return folder.openParent().entryKind(folder.name()) == FileStatus::Kind::directory;
    } catch (const SystemError &) {
        return false;
    }
}

QString ReportFiles::filePath(const AnalysisReport &report) const {
    return folder.path() + u'/' + fileName(report);
}

void ReportFiles::save(const AnalysisReport &report) const {
    if (!folder.openParent().entryKind(folder.name()))
        PrivateFolder::create(folder);
    if (!validFolder())
        throw AnalysisFailure(AnalysisFailure::storage);
    // The id comes from the server and names the file: a reply must never replace a report of
    // another user (or anything else) that happens to have that name.
    const BeneathPath place = folder.child(fileName(report));
    const QByteArray data = report.encode();
    try {
        AtomicFile::create(place, data);
        return;
    } catch (const SystemError &error) {
        if (error.code() != EEXIST)
            throw;
    }
    if (!sameOwner(place.path(), report))
        throw AnalysisFailure(AnalysisFailure::storage);
    AtomicFile::write(place, data);
}

QList<AnalysisReport> ReportFiles::list(const QString &owner, const QString &issuer) const {
    if (!validFolder())
        return {};
    QList<FileStatus::Entry> entries;
    try {
        entries = FileStatus::list(folder.path(), true);
    } catch (const SystemError &) {
        return {};
    }
    QList<AnalysisReport> reports;
    for (const FileStatus::Entry &entry : std::as_const(entries)) {
        if (!entry.name.endsWith(extension, Qt::CaseSensitive))
            continue;
        const QStringView base = QStringView(entry.name).chopped(extension.size());
        const std::optional<QUuid> nameId = UuidText::parse(base);
        if (!nameId || !entry.kind || *entry.kind != FileStatus::Kind::regular)
            continue;
        if (auto report = readReport(folder.path() + u'/' + entry.name, *nameId, owner, issuer))
            reports.append(std::move(*report));
    }
    std::stable_sort(reports.begin(), reports.end(),
                     [](const AnalysisReport &a, const AnalysisReport &b) {
                         return a.created_at > b.created_at;
                     });
    return reports;
}
