#pragma once

// Small helpers shared by the controller's tests: libraries written to disk and opened through
// the controller's own opening, and the busy states reached through its own operations.

#include "HeldBackground.h"
#include "HeldImport.h"
#include "HeldWrites.h"
#include "PatientWaits.h"
#include "ScriptedFilePanels.h"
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
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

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

// Imports, recordings and transcriptions run the build's stand-in recognizer.
[[nodiscard]] inline bool recognizerBuilt() {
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

[[nodiscard]] inline bool writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

inline QString meetingFolder(const QString &root, const QUuid &id) {
    return root + QStringLiteral("/Meetings/") + UuidText::text(id);
}

// A meeting titled `title` whose folder holds `files` (see writeMeetingFiles): "audio.wav" among
// them is its recording; with `twoTrack` it was recorded with the system sound apart.
inline Meeting meetingWithFiles(const QString &title, bool twoTrack, const QStringList &files) {
    Meeting value = meeting(title, QDateTime::currentDateTimeUtc());
    if (twoTrack)
        value.onlineAudio = OnlineAudio{0.5, 2, std::nullopt};
    if (files.contains(QStringLiteral("audio.wav")))
        value.audioFile = QStringLiteral("audio.wav");
    return value;
}

// The folder of `meeting` in `store` with `transcript` as its "transcript.txt" (none: no
// transcript) and each of `files` holding a few bytes; no "meeting.json".
[[nodiscard]] inline bool writeMeetingFiles(const LibraryStore &store, const Meeting &meeting,
                                            const std::optional<QString> &transcript,
                                            const QStringList &files) {
    const QString transcriptPath = store.file(Meeting::transcriptFile, meeting);
    if (!QDir().mkpath(QFileInfo(transcriptPath).absolutePath()) ||
        (transcript && !writeFile(transcriptPath, transcript->toUtf8())))
        return false;
    for (const QString &file : files)
        if (!writeFile(store.file(file, meeting), "RIFF"))
            return false;
    return true;
}

// A meeting's folder with its "meeting.json" and, unless there is one, a transcript.
[[nodiscard]] inline bool writeMeeting(const QString &root, const Meeting &meeting) {
    const QString folder = meetingFolder(root, meeting.id);
    const QString transcript = folder + QStringLiteral("/transcript.txt");
    return QDir().mkpath(folder) &&
           writeFile(folder + QStringLiteral("/meeting.json"), meeting.encoded()) &&
           (QFileInfo::exists(transcript) || writeFile(transcript, "[0:00:01] Текст\n"));
}

// A library folder with the catalog and the meetings, each with a transcript.
[[nodiscard]] inline bool writeLibrary(const QString &root, const LibraryCatalog &catalog,
                                       const QList<Meeting> &meetings) {
    if (!QDir().mkpath(root + QStringLiteral("/Meetings")))
        return false;
    if (!writeFile(root + QStringLiteral("/library.json"), catalog.encoded()))
        return false;
    for (const Meeting &meeting : meetings)
        if (!writeMeeting(root, meeting))
            return false;
    return true;
}

// Stores exactly `meetings` in the library at `root`: writes theirs and removes the folders of
// every other meeting (as another program changing the folder would).
[[nodiscard]] inline bool replaceMeetings(const QString &root, const QList<Meeting> &meetings) {
    QStringList kept;
    for (const Meeting &meeting : meetings) {
        if (!writeMeeting(root, meeting))
            return false;
        kept << UuidText::text(meeting.id);
    }
    QDir folders(root + QStringLiteral("/Meetings"));
    for (const QString &name : folders.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!kept.contains(name) && !QDir(folders.filePath(name)).removeRecursively())
            return false;
    return true;
}

// Waits for an opening under way (if any) to install or report its result.
[[nodiscard]] inline bool waitForOpening(const LibraryModel &model) {
    return patientlyWaitFor([&model] { return !model.isOpeningLibrary(); });
}

// Opens the library at `root` as the user does: "Открыть библиотеку" and the folder chosen in
// the panel; then waits until it is shown. A test whose model has panels of its own passes them
// (none may be waiting); otherwise the model gets panels for this opening only. False when the
// controller refused to open or did not show that library.
[[nodiscard]] inline bool open(LibraryModel &model, const QString &root,
                               std::shared_ptr<ScriptedFilePanels> panels = {}) {
    const bool ownPanels = !panels;
    if (ownPanels) {
        panels = std::make_shared<ScriptedFilePanels>();
        model.setFilePanels(panels);
    }
    if (panels->pendingOpens() != 0)
        return false;
    model.chooseLibrary();
    const bool asked = panels->pendingOpens() == 1;
    if (asked)
        panels->answerOpen(QStringList{root});
    const bool ended = waitForOpening(model);
    if (ownPanels)
        model.setFilePanels(nullptr);
    const QString folder = QFileInfo(root).canonicalFilePath();
    return asked && ended && model.store() && !folder.isEmpty() && model.store()->root() == folder;
}

// Writes the library and opens it (see open()).
[[nodiscard]] inline bool show(LibraryModel &model, const QString &root,
                               const LibraryCatalog &catalog, const QList<Meeting> &meetings,
                               std::shared_ptr<ScriptedFilePanels> panels = {}) {
    return writeLibrary(root, catalog, meetings) && open(model, root, std::move(panels));
}

// Reads the open library again (reload(), as "Обновить" does) and waits until it is shown.
[[nodiscard]] inline bool refresh(LibraryModel &model) {
    if (!model.store() || !model.canReload())
        return false;
    model.reload();
    return waitForOpening(model) && !model.error();
}

// Stores exactly `meetings` in the open library (replaceMeetings()) and lists them through a
// refresh.
[[nodiscard]] inline bool relist(LibraryModel &model, const QList<Meeting> &meetings) {
    return model.store() && replaceMeetings(model.store()->root(), meetings) && refresh(model);
}

// Starts recording the sound server's microphone into `groupID` from the record setup sheet,
// as the user does, and waits until the recording runs.
[[nodiscard]] inline bool startRecording(LibraryModel &model, const QString &title,
                                         const QUuid &groupID) {
    model.setSheet(LibrarySheet::recordMicrophone());
    model.startRecording(title, groupID, false);
    return patientlyWaitFor([&model] { return !model.recordingStarter()->isStarting(); }) &&
           model.recording();
}

// Imports `file`, which the test has made unreadable as media (any bytes but a recording's), into
// the open library and waits until the import has failed: its draft stays listed with the
// failure, the request is the model's `failedImport` and the failure its `error`.
[[nodiscard]] inline bool failImport(LibraryModel &model, const QString &file,
                                     std::optional<QUuid> groupID = std::nullopt) {
    if (!writeFile(file, "не запись"))
        return false;
    model.addMeeting(MeetingImport(file, groupID, model.catalog().retention));
    return patientlyWaitFor([&model] { return model.failedImport() && !model.jobs()->progress(); });
}

// Whether reaching `busy` needs the test sound server (PULSE_SERVER): a recording, and a start
// of one, ask it for the microphone.
inline bool needsSoundServer(Busy busy) {
    return busy == Busy::recording || busy == Busy::startingRecording;
}

// A busy state reached through the controller's own operations, kept until it goes:
//  - noLibrary: a model that was never given a library (made so by the test);
//  - progress: a real import of a file that is no media, listed as a running draft, whose work
//    waits behind held background work (HeldImport); it fails when this goes, and its draft
//    and message go with it;
//  - recording: a real recording of the microphone into the catalog's first group (the test
//    runs a sound server, SoundServer); stopped without transcription when it goes, and kept
//    in the library as the controller keeps every stopped recording;
//  - startingRecording: such a recording asked for from its sheet, whose meeting folder is not
//    written while its write is held (HeldWrites holds the model's writes), and its sheet then
//    closed, as by a user who gave up waiting: the start alone closes the gates until its write
//    is let go when this goes; no longer wanted then, it removes the folder;
//  - opening: a reload whose read waits behind held background work (HeldBackground);
//  - readingDrop: a drop of one media file whose look at the disk waits the same way; the sheet
//    its answer opens is closed when it goes;
//  - sheet: a sheet shown; signedOut: `access`.
class BusyState {
public:
    BusyState(LibraryModel &model, Busy busy, bool &access)
        : m_model(model)
        , m_busy(busy) {
        switch (busy) {
        case Busy::none:
            m_reached = true;
            break;
        case Busy::signedOut:
            access = false;
            m_reached = true;
            break;
        case Busy::noLibrary:
            m_reached = !model.store();
            break;
        case Busy::progress:
            m_import = std::make_unique<HeldImport>(
                model, MeetingImport(m_files.filePath(QStringLiteral("Звонок.mp3")), std::nullopt,
                                     model.catalog().retention));
            m_reached = m_import->reached();
            break;
        case Busy::recording:
            m_reached =
                qEnvironmentVariableIsSet("PULSE_SERVER") && !groupID().isNull() &&
                ControllerFixture::startRecording(m_model, QStringLiteral("Запись"), groupID());
            break;
        case Busy::startingRecording:
            m_reached = startHeldRecording();
            break;
        case Busy::opening:
            m_held = std::make_unique<HeldBackground>();
            if (m_held->waitForHeld()) {
                model.reload();
                m_reached = model.isOpeningLibrary();
            }
            break;
        case Busy::readingDrop:
            m_reached = readDrop();
            break;
        case Busy::sheet:
            model.setSheet(LibrarySheet::addGroup());
            m_reached = true;
            break;
        }
    }
    // Its waits are for what it started to end before the model goes: they wait their whole
    // time even after a failed check.
    ~BusyState() {
        switch (m_busy) {
        case Busy::progress: {
            const QUuid id = m_import->id();
            m_import.reset();
            m_model.dismissFailedImport(id);
            if (m_model.error())
                m_model.setError(std::nullopt);
            break;
        }
        case Busy::recording:
            m_model.stopRecording(false);
            break;
        case Busy::startingRecording:
            if (m_model.sheet() && m_model.sheet()->kind() == LibrarySheet::Kind::recordMicrophone)
                m_model.setSheet(std::nullopt);
            m_writes.reset();
            (void)QTest::qWaitFor(
                [this] {
                    return !m_model.recordingStarter()->isStarting() && !m_model.writes()->isBusy();
                },
                patientWait);
            break;
        case Busy::opening:
            m_held.reset();
            (void)QTest::qWaitFor([this] { return !m_model.isOpeningLibrary(); }, patientWait);
            break;
        case Busy::readingDrop:
            m_held.reset();
            (void)QTest::qWaitFor([this] { return !m_model.isReadingDrop(); }, patientWait);
            if (m_model.sheet() && m_model.sheet()->kind() == LibrarySheet::Kind::importMedia)
                m_model.setSheet(std::nullopt);
            break;
        default:
            break;
        }
    }
    BusyState(const BusyState &) = delete;
    BusyState &operator=(const BusyState &) = delete;

    bool reached() const { return m_reached; }

private:
    // The catalog's first group, where the recordings go; none without one.
    QUuid groupID() const {
        return m_model.catalog().groups.isEmpty() ? QUuid() : m_model.catalog().groups.first().id;
    }
    bool startHeldRecording() {
        if (!qEnvironmentVariableIsSet("PULSE_SERVER") || groupID().isNull())
            return false;
        m_writes = std::make_unique<HeldWrites>(m_model.writes());
        m_model.setSheet(LibrarySheet::recordMicrophone());
        m_model.startRecording(QStringLiteral("Запись"), groupID(), false);
        // Once the sound server has given the microphone, the folder's write is held.
        if (!m_writes->waitForHeld(LibraryStore::catalogFile))
            return false;
        m_model.setSheet(std::nullopt);
        return m_model.recordingStarter()->isStarting();
    }
    bool readDrop() {
        const QString file = m_files.filePath(QStringLiteral("Запись.mp3"));
        m_held = std::make_unique<HeldBackground>();
        if (!m_files.isValid() || !writeFile(file, QByteArray()) || !m_held->waitForHeld() ||
            !m_model.receiveDrop({QUrl::fromLocalFile(file)}))
            return false;
        // The drop is routed on the next turn; its look at the disk then waits.
        return m_model.isReadingDrop();
    }

    LibraryModel &m_model;
    Busy m_busy;
    bool m_reached = false;
    QTemporaryDir m_files;
    std::unique_ptr<HeldBackground> m_held;
    std::unique_ptr<HeldImport> m_import;
    std::unique_ptr<HeldWrites> m_writes;
};

// Puts the model into `busy` (see BusyState); none when the state was not reached.
[[nodiscard]] inline std::unique_ptr<BusyState> makeBusy(LibraryModel &model, Busy busy,
                                                         bool &access) {
    auto state = std::make_unique<BusyState>(model, busy, access);
    if (!state->reached())
        state.reset();
    return state;
}

// Puts a folder where a file should be, so that writing the file fails.
[[nodiscard]] inline bool blockFile(const QString &path) {
    return (!QFileInfo::exists(path) || QFile::remove(path)) && QDir().mkpath(path);
}

// The titles of the rows on show, in order.
inline QStringList titles(const LibraryListing &rows) {
    QStringList result;
    for (int row = 0; row < rows.rowCount(); ++row)
        result << rows.at(row).title();
    return result;
}

} // namespace ControllerFixture

Q_DECLARE_METATYPE(ControllerFixture::Busy)
