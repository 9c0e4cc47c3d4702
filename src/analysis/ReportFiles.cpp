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

namespace {

const QString extension = QStringLiteral(".json");

// The file's report when it is one this user may see under this name; none otherwise.
std::optional<AnalysisReport> readReport(const QString &path, const QUuid &nameId,
                                         const QString &owner, const QString &issuer)
{
    try {
        const QByteArray data = RegularFile::read(path, ReportFiles::maximumFileSize,
                                                  RegularFile::Links::refuse);
        AnalysisReport report = AnalysisReport::decode(JsonReader(JsonReader::parseObject(data)));
        if (report.owner != owner || report.owner_issuer != issuer || report.id != nameId)
            return std::nullopt;
        return report;
    } catch (const LocalizedError &) {
        return std::nullopt;
    }
}

} // namespace

bool ReportFiles::validFolder() const
{
    try {
        return FileStatus::kind(folder) == FileStatus::Kind::directory;
    } catch (const SystemError &) {
        return false;
    }
}

QString ReportFiles::filePath(const AnalysisReport &report) const
{
    return folder + u'/' + UuidText::text(report.id).toLower() + extension;
}

void ReportFiles::save(const AnalysisReport &report) const
{
    if (!FileStatus::exists(folder))
        PrivateFolder::create(folder);
    if (!validFolder())
        throw AnalysisFailure(AnalysisFailure::storage);
    AtomicFile::write(filePath(report), report.encode());
}

QList<AnalysisReport> ReportFiles::list(const QString &owner, const QString &issuer) const
{
    if (!validFolder())
        return {};
    QList<FileStatus::Entry> entries;
    try {
        entries = FileStatus::list(folder, true);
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
        if (auto report = readReport(folder + u'/' + entry.name, *nameId, owner, issuer))
            reports.append(std::move(*report));
    }
    std::stable_sort(reports.begin(), reports.end(),
                     [](const AnalysisReport &a, const AnalysisReport &b) {
                         return a.created_at > b.created_at;
                     });
    return reports;
}
