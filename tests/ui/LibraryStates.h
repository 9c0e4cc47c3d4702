#pragma once

// Brings the library window's controller into a state through its own operations, beside those
// of ControllerFixture: a meeting or groups written into the open library and read again, a
// real import of a file that no decoder reads. Header-only: it serves the ui tests.

#include "ControllerFixture.h"
#include "PatientWaits.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace LibraryStates {

// Adds `meeting` to the open library on disk and reads the library again.
[[nodiscard]] inline bool storeMeeting(LibraryModel &model, const Meeting &meeting) {
    return model.store() && ControllerFixture::writeMeeting(model.store()->root(), meeting) &&
           ControllerFixture::refresh(model);
}

// Adds `meeting` to the open library on disk as a recording whose transcription is pending (its
// audio, no transcript) and reads the library again.
[[nodiscard]] inline bool storePendingMeeting(LibraryModel &model, Meeting meeting) {
    if (!model.store())
        return false;
    meeting.transcriptionPending = true;
    meeting.audioFile = QStringLiteral("Запись.wav");
    const QString folder = ControllerFixture::meetingFolder(model.store()->root(), meeting.id);
    QFile::remove(folder + QStringLiteral("/transcript.txt"));
    return QDir().mkpath(folder) &&
           ControllerFixture::writeFile(folder + QStringLiteral("/meeting.json"),
                                        meeting.encoded()) &&
           ControllerFixture::writeFile(folder + u'/' + *meeting.audioFile, "RIFF") &&
           ControllerFixture::refresh(model);
}

// Writes `catalog` as the open library's "library.json" and reads the library again.
[[nodiscard]] inline bool storeCatalog(LibraryModel &model, const LibraryCatalog &catalog) {
    return model.store() &&
           ControllerFixture::writeFile(model.store()->root() + QStringLiteral("/library.json"),
                                        catalog.encoded()) &&
           ControllerFixture::refresh(model);
}

// Imports `request` (its source a file that no decoder reads) as the import sheet confirms it,
// and waits until the import has failed.
[[nodiscard]] inline bool failImport(LibraryModel &model, const MeetingImport &request) {
    model.addMeeting(request);
    return patientlyWaitFor([&model] { return !model.jobs()->isRunning(); }) &&
           model.failedImport() && model.failedImport()->id == request.id;
}

} // namespace LibraryStates
