#pragma once

// Brings the library window's controller into a state through its own operations, as the disk
// or a person would: meetings and groups written into the open library and read again, a real
// recording of the test sound server's microphone, a real import of a file that no decoder
// reads. Header-only: it serves the ui tests.

#include "ControllerFixture.h"
#include "PatientWaits.h"

#include <QDir>
#include <QTest>

namespace LibraryStates {

// Reads the open library again ("Открыть снова") and waits until the opening has ended.
inline bool reread(ProbeModel &model) {
    model.reload();
    return model.isOpeningLibrary() && model.waitForOpening() && model.store();
}

// Makes `meetings` the open library's meetings on disk (any others leave its folder) and reads
// the library again.
inline bool storeMeetings(ProbeModel &model, const QList<Meeting> &meetings) {
    if (!model.store())
        return false;
    const QString root = model.store()->root();
    return QDir(root + QStringLiteral("/Meetings")).removeRecursively() &&
           ControllerFixture::writeLibrary(root, model.catalog(), meetings) && reread(model);
}

// Adds `meeting` to the open library on disk and reads the library again.
inline bool storeMeeting(ProbeModel &model, const Meeting &meeting) {
    return model.store() &&
           ControllerFixture::writeLibrary(model.store()->root(), model.catalog(), {meeting}) &&
           reread(model);
}

// Writes `catalog` as the open library's "library.json" and reads the library again.
inline bool storeCatalog(ProbeModel &model, const LibraryCatalog &catalog) {
    return model.store() &&
           ControllerFixture::writeFile(model.store()->root() + QStringLiteral("/library.json"),
                                        catalog.encoded()) &&
           reread(model);
}

// Starts recording the sound server's microphone into `groupID` from the record setup sheet,
// as the user does, and waits until the recording runs.
inline bool startRecording(ProbeModel &model, const QString &title, const QUuid &groupID) {
    model.setSheet(LibrarySheet::recordMicrophone());
    model.startRecording(title, groupID, false);
    return QTest::qWaitFor([&model] { return !model.recordingStarter()->isStarting(); },
                           patientWait) &&
           model.recording();
}

// Imports `request` (its source a file that no decoder reads) as the import sheet confirms it,
// and waits until the import has failed.
inline bool failImport(ProbeModel &model, const MeetingImport &request) {
    model.addMeeting(request);
    return QTest::qWaitFor([&model] { return !model.jobs()->isRunning(); }, patientWait) &&
           model.failedImport() && model.failedImport()->id == request.id;
}

} // namespace LibraryStates
