#pragma once

// Small helpers shared by the controller's tests: a model whose protected state can be set
// directly (to reach busy states without running the jobs) and libraries written to disk.

#include "PatientWaits.h"
#include "TestEnvironment.h"
#include "controller/LibraryModel.h"
#include "platform/UuidText.h"
#include "store/LibraryCatalog.h"
#include "store/LibraryStore.h"
#include "store/Meeting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

class ProbeModel : public LibraryModel {
public:
    using LibraryModel::LibraryModel;
    using LibraryModel::noteLibraryEdited;
    using LibraryModel::saveMeeting;
    using LibraryModel::selectEntry;
    using LibraryModel::setCatalog;
    using LibraryModel::setFailedImport;
    using LibraryModel::setImportDrafts;
    using LibraryModel::setMeetings;
    using LibraryModel::setOpeningLibrary;
    using LibraryModel::setReadingDrop;
    using LibraryModel::setRecording;
    using LibraryModel::setStore;

    // Waits for a started opening to install or report its result.
    bool waitForOpening(int timeoutMs = patientWait) {
        return QTest::qWaitFor([this] { return !isOpeningLibrary(); }, timeoutMs);
    }
};

namespace ControllerFixture {

// The states in which the controller holds off jobs, opening and taking files.
enum class Busy {
    none,
    signedOut,
    noLibrary,
    progress,
    recording,
    startingRecording,
    opening,
    readingDrop,
    sheet
};

// Puts the model into `busy` by setting its state directly, without running anything;
// `access` is what the model's access test answers.
inline void makeBusy(ProbeModel &model, Busy busy, bool &access) {
    switch (busy) {
    case Busy::none:
        break;
    case Busy::signedOut:
        access = false;
        break;
    case Busy::noLibrary:
        model.setStore(std::nullopt);
        break;
    case Busy::progress:
        model.jobs()->setProgress(
            TranscriptionProgress{QUuid::createUuid(), QStringLiteral("Встреча"), std::nullopt});
        break;
    case Busy::recording:
        model.setRecording(ActiveRecording{Meeting(), nullptr, 1, nullptr});
        break;
    case Busy::startingRecording:
        model.recordingStarter()->setStarting(true);
        break;
    case Busy::opening:
        model.setOpeningLibrary(true);
        break;
    case Busy::readingDrop:
        model.setReadingDrop(true);
        break;
    case Busy::sheet:
        model.setSheet(LibrarySheet::addGroup());
        break;
    }
}

// Imports, recordings and transcriptions run the build's stand-in recognizer.
inline bool recognizerBuilt() {
    return QFileInfo(TestEnvironment::buildDir() +
                     QStringLiteral("/libexec/corvane-crm/transcribe"))
        .isExecutable();
}

inline Meeting meeting(const QString &title, const QDateTime &date,
                       std::optional<QUuid> groupID = std::nullopt,
                       std::optional<QDateTime> addedAt = std::nullopt) {
    Meeting value;
    value.id = QUuid::createUuid();
    value.title = title;
    value.date = Date::fromDateTime(date);
    value.addedAt = Date::fromDateTime(addedAt.value_or(date));
    value.groupID = groupID;
    return value;
}

inline bool writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// A library folder with the catalog and the meetings, each with a transcript.
inline bool writeLibrary(const QString &root, const LibraryCatalog &catalog,
                         const QList<Meeting> &meetings) {
    if (!QDir().mkpath(root + QStringLiteral("/Meetings")))
        return false;
    if (!writeFile(root + QStringLiteral("/library.json"), catalog.encoded()))
        return false;
    for (const Meeting &meeting : meetings) {
        const QString folder = root + QStringLiteral("/Meetings/") + UuidText::text(meeting.id);
        // (meetingFolder() below names the same place)
        if (!QDir().mkpath(folder) ||
            !writeFile(folder + QStringLiteral("/meeting.json"), meeting.encoded()) ||
            !writeFile(folder + QStringLiteral("/transcript.txt"), "[0:00:01] Текст\n"))
            return false;
    }
    return true;
}

// Shows a library already on disk, as a finished opening would.
inline void show(ProbeModel &model, const QString &root, const LibraryCatalog &catalog,
                 const QList<Meeting> &meetings) {
    model.setStore(LibraryStore(root));
    model.setCatalog(catalog);
    model.setMeetings(meetings);
}

// Puts a folder where a file should be, so that writing the file fails.
inline bool blockFile(const QString &path) {
    return (!QFileInfo::exists(path) || QFile::remove(path)) && QDir().mkpath(path);
}

inline QString meetingFolder(const QString &root, const QUuid &id) {
    return root + QStringLiteral("/Meetings/") + UuidText::text(id);
}

inline QStringList titles(const QList<MeetingEntry> &entries) {
    QStringList result;
    for (const MeetingEntry &entry : entries)
        result << entry.summary().title;
    return result;
}

} // namespace ControllerFixture

Q_DECLARE_METATYPE(ControllerFixture::Busy)
