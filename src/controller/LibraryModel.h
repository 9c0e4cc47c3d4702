#pragma once

#include "EditAnswer.h"
#include "ImportDraft.h"
#include "LibraryListing.h"
#include "LibrarySection.h"
#include "MeetingEntry.h"
#include "MeetingPeriod.h"
#include "audio/AudioExtraction.h"
#include "audio/SpeakerTranscript.h"
#include "platform/ContinuousClock.h"
#include "platform/Date.h"
#include "store/LibraryCatalog.h"
#include "store/LibraryStore.h"
#include "store/Meeting.h"
#include "store/MeetingGroup.h"
#include "store/MeetingImport.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ExtractionModel;
class FilePanels;
class JobRunner;
class QSettings;
class MicrophoneCapture;
class SystemAudioCapture;
class WriteQueue;

// The one controller behind the library window. It lives on the main thread; every published
// value below is a property with its own change signal. The values that a reload sets in bulk
// notify only when they change; the others whenever they are set (see the setters).
//
// Its parts: the entries of the list with their filter (LibraryListing, also the list's rows),
// the one long job at a time (JobRunner), and the library's writes, made in the background in
// order per file (WriteQueue); a change shows once it is on disk. Its operations are spread over
// the files LibraryModel*.cpp by subject.
class LibraryModel : public QObject {
    Q_OBJECT

public:
    using AccessTest = std::function<bool()>;

    // The sheet shown over the library window, known to the window by `id()`.
    class Sheet {
    public:
        enum class Kind {
            importMedia,
            renameGroup,
            renameMeeting,
            nameSpeakers,
            correctSpeaker,
            addGroup,
            extractAudio,
            recordMicrophone,
            analysisTemplates,
        };

        static Sheet importMedia(const MeetingImport &request);
        static Sheet renameGroup(const MeetingGroup &group);
        static Sheet renameMeeting(const Meeting &meeting);
        // `speakers`: the speaker numbers the sheet offers, made by the meeting page.
        static Sheet nameSpeakers(const Meeting &meeting, const QList<qint64> &speakers);
        static Sheet correctSpeaker(const Meeting &meeting,
                                    const SpeakerTranscript::Utterance &utterance,
                                    const QList<qint64> &speakers);
        static Sheet addGroup() { return Sheet(Kind::addGroup); }
        static Sheet extractAudio() { return Sheet(Kind::extractAudio); }
        static Sheet recordMicrophone() { return Sheet(Kind::recordMicrophone); }
        static Sheet analysisTemplates() { return Sheet(Kind::analysisTemplates); }

        Kind kind() const { return m_kind; }
        QString id() const;

        // The payloads; present for the kinds that carry them.
        const std::optional<MeetingImport> &request() const { return m_request; }
        const std::optional<MeetingGroup> &group() const { return m_group; }
        const std::optional<Meeting> &meeting() const { return m_meeting; }
        const QList<qint64> &speakers() const { return m_speakers; }
        const std::optional<SpeakerTranscript::Utterance> &utterance() const { return m_utterance; }

    private:
        explicit Sheet(Kind kind)
            : m_kind(kind) {}

        Kind m_kind;
        std::optional<MeetingImport> m_request;
        std::optional<MeetingGroup> m_group;
        std::optional<Meeting> m_meeting;
        QList<qint64> m_speakers;
        std::optional<SpeakerTranscript::Utterance> m_utterance;
    };

    // A request to scroll the list to one entry. Every value is a new request: two made for
    // the same entry differ.
    class EntryReveal {
    public:
        explicit EntryReveal(const QUuid &id);

        QUuid id() const { return m_id; }

        friend bool operator==(const EntryReveal &a, const EntryReveal &b) {
            return a.m_id == b.m_id && a.m_requestID == b.m_requestID;
        }

    private:
        QUuid m_id;
        QUuid m_requestID;
    };

    // The one import or transcription running.
    struct TranscriptionProgress {
        QUuid id; // the meeting's id, or the import request's id
        QString title;
        std::optional<int> percent; // none until the first report, then 0 to 100
    };

    using ImportDraft = ::ImportDraft;
    using MeetingEntry = ::MeetingEntry;

    // The recording in progress.
    struct ActiveRecording {
        Meeting meeting;
        std::shared_ptr<MicrophoneCapture> capture;
        quint64 microphoneStartedAt = 0;            // host time right after the microphone started
        std::shared_ptr<SystemAudioCapture> system; // null without system sound
    };

private:
    Q_PROPERTY(LibraryCatalog catalog READ catalog NOTIFY catalogChanged)
    Q_PROPERTY(QList<Meeting> meetings READ meetings NOTIFY meetingsChanged)
    Q_PROPERTY(
        QList<LibraryModel::ImportDraft> importDrafts READ importDrafts NOTIFY importDraftsChanged)
    Q_PROPERTY(std::optional<LibraryStore> store READ store NOTIFY storeChanged)
    Q_PROPERTY(int damagedCount READ damagedCount NOTIFY damagedCountChanged)
    Q_PROPERTY(
        std::optional<LibrarySection> section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(
        std::optional<QUuid> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(std::optional<LibraryModel::EntryReveal> entryReveal READ entryReveal NOTIFY
                   entryRevealChanged)
    Q_PROPERTY(MeetingPeriod period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(Date startDate READ startDate WRITE setStartDate NOTIFY startDateChanged)
    Q_PROPERTY(Date endDate READ endDate WRITE setEndDate NOTIFY endDateChanged)
    Q_PROPERTY(
        std::optional<LibraryModel::Sheet> sheet READ sheet WRITE setSheet NOTIFY sheetChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(
        std::optional<MeetingImport> failedImport READ failedImport NOTIFY failedImportChanged)
    Q_PROPERTY(std::optional<LibraryModel::TranscriptionProgress> progress READ progress NOTIFY
                   progressChanged)
    Q_PROPERTY(bool isReadingDrop READ isReadingDrop NOTIFY isReadingDropChanged)
    Q_PROPERTY(bool isStartingRecording READ isStartingRecording NOTIFY isStartingRecordingChanged)
    Q_PROPERTY(std::optional<LibraryModel::ActiveRecording> recording READ recording NOTIFY
                   recordingChanged)
    Q_PROPERTY(bool isOpeningLibrary READ isOpeningLibrary NOTIFY isOpeningLibraryChanged)
    Q_PROPERTY(bool canTranscribeRecording READ canTranscribeRecording NOTIFY guardsChanged)
    Q_PROPERTY(bool canImport READ canImport NOTIFY guardsChanged)
    Q_PROPERTY(bool canReload READ canReload NOTIFY guardsChanged)

public:
    // `settings` holds the remembered library ("activeLibraryPath"); it must outlive the model.
    // Nothing is read from disk or from the settings here.
    LibraryModel(AccessTest hasAccess, QSettings *settings, QObject *parent = nullptr);
    ~LibraryModel() override;

    // The open panels for a library folder and for media files; none until set (the window
    // sets its dialogs), and without them choosing a file does nothing. lock() cancels every
    // visible panel through them.
    void setFilePanels(std::shared_ptr<FilePanels> panels);

    // The audio extractor's model, made with the same access test and kept for the whole run.
    ExtractionModel *extraction() const { return m_extraction; }

    bool hasAccess() const { return m_hasAccess && m_hasAccess(); }

    const LibraryCatalog &catalog() const { return m_catalog; }
    const QList<Meeting> &meetings() const { return m_listing->meetings(); }
    const QList<ImportDraft> &importDrafts() const { return m_listing->drafts(); }
    // The listed meeting with `id`; null when there is none. Valid until the next change.
    const Meeting *meeting(const QUuid &id) const { return m_listing->meeting(id); }
    // The entries with their filter; its rows are visibleEntries().
    LibraryListing *listing() const { return m_listing; }
    const std::optional<LibraryStore> &store() const { return m_store; }
    int damagedCount() const { return m_damagedCount; }
    std::optional<LibrarySection> section() const { return m_section; }
    std::optional<QUuid> selection() const { return m_selection; }
    std::optional<EntryReveal> entryReveal() const { return m_entryReveal; }
    MeetingPeriod period() const { return m_period; }
    Date startDate() const { return m_startDate; }
    Date endDate() const { return m_endDate; }
    const std::optional<Sheet> &sheet() const { return m_sheet; }
    std::optional<QString> error() const { return m_error; }
    const std::optional<MeetingImport> &failedImport() const { return m_failedImport; }
    std::optional<TranscriptionProgress> progress() const { return m_progress; }
    bool isReadingDrop() const { return m_isReadingDrop; }
    bool isStartingRecording() const { return m_isStartingRecording; }
    const std::optional<ActiveRecording> &recording() const { return m_recording; }
    bool isOpeningLibrary() const { return m_isOpeningLibrary; }

    // Written by the window.
    void setSection(std::optional<LibrarySection> section);
    void setSelection(std::optional<QUuid> selection);
    void setPeriod(MeetingPeriod period);
    void setStartDate(Date date);
    void setEndDate(Date date);
    void setSheet(std::optional<Sheet> sheet);
    // Setting none also clears `failedImport`, even when there was no message.
    void setError(std::optional<QString> error);

    // Guards: whether a job may start (evaluated afresh at every call).
    bool canTranscribeRecording() const;
    bool canImport() const;
    bool canReload() const;

    // The catalog's groups by name as a file manager orders them; equal names keep their order.
    QList<MeetingGroup> sortedGroups() const;
    QString sectionTitle() const;
    // The saved meetings and drafts that pass the section and the period, newest first. Kept
    // up to date as they change (the current day included: the list follows midnight), so
    // reading them sorts nothing.
    QList<MeetingEntry> visibleEntries() const;
    // The ids of visibleEntries(), without copying the entries.
    QList<QUuid> visibleIDs() const { return m_listing->visibleIDs(); }
    // The entry with `id` when it is among visibleEntries(), found without going through them.
    std::optional<MeetingEntry> visibleEntry(const QUuid &id) const;

    // The clock of the list's days (the system's unless a test sets another); it must outlive
    // the model.
    void setClock(ContinuousClock &clock);
    // Whether a write to the library is running or waiting.
    bool isWriting() const;
    // The library's writes, for the program's end, which waits for them.
    WriteQueue *writes() const { return m_writes; }
    // For the program's end: the edits asked for are written before it goes (each takes
    // moments; a disk that hangs is given up on after `timeoutMs`).
    void finishWrites(int timeoutMs = 10000);

    // Opening: each does nothing while `canReload` is false; failures go to `error`.
    void reload();
    void chooseLibrary();
    void openDefaultLibrary();
    // Ends what the user was doing when the sign-in ends: closes the sheet, stops a recording
    // without transcribing it and cancels visible file panels. The library stays open.
    void lock();

    // Sets `error` to the prefix, ". " and the error's description.
    void report(const QString &prefix, std::exception_ptr error);

    // Groups and retention. Sheet operations answer a message, or none when done. Every change
    // is written to "library.json" in the background, and `catalog` changes once it is stored.
    EditAnswer createGroup(const QString &name);
    EditAnswer renameGroup(const QUuid &id, const QString &name);
    // A failure goes to `error`.
    void deleteGroup(const QUuid &id);
    EditAnswer setRetention(const RetentionSettings &retention);

    // Meeting edits, each written to "meeting.json" in the background, in order per meeting;
    // `meetings` changes once it is stored. Each edit builds on the ones before it.
    EditAnswer renameMeeting(const QUuid &id, const QString &title);
    // Speaker number (1 and up) -> name as typed; replaces the stored names whole.
    EditAnswer nameSpeakers(const QUuid &id, const QMap<int, QString> &names);
    // Moves one transcript line to `speaker` (0 and up); back to the written one removes the
    // correction.
    EditAnswer correctSpeaker(const QUuid &id, const SpeakerTranscript::Utterance &utterance,
                              qint64 speaker);
    // These three report through `error`.
    void setMeetingDate(const QUuid &id, const Date &date);
    // None moves the meeting out of every group.
    void moveMeeting(const QUuid &id, std::optional<QUuid> groupID);
    // Moves the meeting's folder to the Trash.
    void deleteMeeting(const QUuid &id);

    // Transcribes a stored recording in the background: a pending one, or with
    // `replaceTranscript` a two-track one whose remote speakers were never separated.
    void transcribeRecording(const QUuid &id, bool replaceTranscript);

    // Importing media. Chosen and dropped files go the same way: one supported file opens the
    // import sheet, two or more go to the audio extractor, anything else is refused with a
    // message. Both do nothing while `canImport` is false.
    void chooseMedia();
    // True when the drop is taken; the files are routed on a later turn of the event loop.
    bool receiveDrop(const QList<QUrl> &urls);
    // Starts the import that the import sheet confirmed, listed at once as a draft. Returns
    // silently (the sheet stays open) without a library, while the guard is closed or when the
    // request's id is already a listed meeting.
    void addMeeting(const MeetingImport &request);
    // Removes a failed draft; a running one stays.
    void dismissFailedImport(const QUuid &id);

    // Recording. The start returns at once and runs while `isStartingRecording` is true; its
    // failures reach `error` only while the record setup sheet is still open.
    void startRecording(const QString &title, const QUuid &groupID, bool includeSystemAudio);
    // Stops the recording under way (nothing without one), keeps and lists it, then shows the
    // interruption text or, with `transcribe`, starts its transcription.
    void stopRecording(bool transcribe, const std::optional<QString> &interruption = {});
    // For the application delegate when the program quits: a recording under way is stopped
    // and kept with its transcription pending. Running jobs are neither awaited nor cancelled.
    void stopRecordingForQuit();

signals:
    void catalogChanged();
    void meetingsChanged();
    void importDraftsChanged();
    void storeChanged();
    void damagedCountChanged();
    void sectionChanged();
    void selectionChanged();
    void entryRevealChanged();
    void periodChanged();
    void startDateChanged();
    void endDateChanged();
    void sheetChanged();
    void errorChanged();
    void failedImportChanged();
    void progressChanged();
    void isReadingDropChanged();
    void isStartingRecordingChanged();
    void recordingChanged();
    void isOpeningLibraryChanged();
    // One of the guards' inputs was set; the access test itself is not observed.
    void guardsChanged();

protected:
    // Changed only by the controller's own operations.
    void setCatalog(LibraryCatalog catalog);
    void setMeetings(QList<Meeting> meetings);
    void setImportDrafts(QList<ImportDraft> drafts);
    void setStore(std::optional<LibraryStore> store);
    void setDamagedCount(int count);
    void setEntryReveal(std::optional<EntryReveal> reveal);
    void setFailedImport(std::optional<MeetingImport> request);
    void setProgress(std::optional<TranscriptionProgress> progress);
    void setReadingDrop(bool reading);
    void setStartingRecording(bool starting);
    void setRecording(std::optional<ActiveRecording> recording);
    void setOpeningLibrary(bool opening);

    // Brings an entry of `meetings` or `importDrafts` into view: shows its group (or the
    // ungrouped meetings) and every period when it is hidden, selects it and asks the window
    // to scroll to it.
    void selectEntry(const QUuid &id, std::optional<QUuid> groupID);

    // Writes the meeting and then replaces the listed one; a message when it could not.
    EditAnswer saveMeeting(const Meeting &meeting);

    // The one import or transcription at a time (the caller has checked the guards). `work`
    // runs in the background and may report percentages from there; only the newest one
    // reaches `progress`. `finish` gets the outcome on the main thread once `progress` is
    // cleared; it is never skipped.
    using JobWork =
        std::function<std::optional<Meeting>(const AudioExtraction::ProgressHandler &progress)>;
    using JobFinish = std::function<void(std::exception_ptr error, std::optional<Meeting> meeting)>;
    void runTranscription(const QUuid &id, const QString &title, JobWork work, JobFinish finish);
    // Counts calls of lock(): a job's finishing step started before a lock shows no message.
    quint64 lockGeneration() const { return m_lockGeneration; }

    // Every change written to the open library while it is being reloaded makes the reload
    // read it again, so the reload cannot bring back what was there before the change.
    void noteLibraryEdited() { ++m_editGeneration; }
    // Changes whenever another library is installed; background results compare it.
    quint64 libraryGeneration() const { return m_libraryGeneration; }

private:
    struct Opened;
    struct RecordingStart;
    // What an edit makes of the meeting or the catalog when its turn to be written comes: a
    // message to refuse with, or the changed value (none: nothing to write).
    struct MeetingChange {
        std::optional<QString> refusal;
        std::optional<Meeting> changed;
    };
    struct CatalogChange {
        std::optional<QString> refusal;
        std::optional<LibraryCatalog> changed;
    };
    using ChangeMeeting = std::function<MeetingChange(const Meeting &current)>;
    using ChangeCatalog = std::function<CatalogChange(const LibraryCatalog &current)>;
    // What the user chose to see in the list. An answer that finds it changed since its edit
    // was asked for comes after the user has moved on, and leaves it as the user set it.
    struct Shown {
        std::optional<QUuid> selection;
        std::optional<LibrarySection> section;
        MeetingPeriod period;
        Date startDate;
        Date endDate;
        friend bool operator==(const Shown &, const Shown &) = default;
    };
    Shown shown() const { return {m_selection, m_section, m_period, m_startDate, m_endDate}; }

    // Makes the list's filter afresh from the section, the period and the current day.
    void applyFilter();
    // Waits for the next midnight, when the list's days move on.
    void scheduleMidnight();

    // Routes what the panel or a drop delivered; an absent entry gave no readable path.
    void accept(const QList<std::optional<QString>> &entries);

    // The steps of a recording start, each on the main thread after the previous one.
    void authorizeRecording(std::shared_ptr<RecordingStart> start);
    void prepareRecordingFolder(std::shared_ptr<RecordingStart> start);
    void startMicrophone(std::shared_ptr<RecordingStart> start);
    // Whether the start may go on: still signed in, the setup sheet still shown and the group
    // still in the catalog.
    bool recordingStartWanted(const RecordingStart &start) const;
    // Undoes what a start prepared (system capture, meeting folder).
    void abandonRecordingStart(RecordingStart &start);
    void failRecordingStart(std::exception_ptr error);
    // Lists a just-recorded meeting and selects it.
    void showNewMeeting(const Meeting &meeting);

    // A library folder, or none for the default library.
    void openLibrary(std::optional<QString> path);
    void startLoading(std::optional<QString> path, quint64 editGeneration);
    void finishOpening(std::optional<QString> path, quint64 editGeneration, Opened opened);
    // The meetings read again of the open library, compared with those shown in the background.
    void compareOpened(std::optional<QString> path, quint64 editGeneration, Opened opened);
    // Applies what changed on disk a slice at a time, each slice short, then finishes.
    void applyChanges(std::optional<QString> path, quint64 editGeneration,
                      std::shared_ptr<Opened> opened, qsizetype done);
    // The last steps of an opening, once the meetings are shown.
    void completeOpening(const Opened &opened);

    std::optional<QString> groupNameIssue(const QString &name,
                                          std::optional<QUuid> excluding) const;
    // Queues a change of the meeting with `id`, worked out from the listed meeting when its
    // turn to be written comes. Once written, the changed meeting replaces the listed one and
    // `stored` follows with what was shown just before. The answer: none once stored or when
    // there was nothing to write; else "Запись недоступна." (no access, no library, no such
    // meeting) or the write's failure. `answered` gets the answer on the spot, for the
    // controller's own follow-up.
    EditAnswer
    editMeeting(const QUuid &id, ChangeMeeting change,
                std::function<void(const Meeting &stored, const Shown &before)> stored = {},
                std::function<void(std::optional<QString>)> answered = {});
    // The same for "library.json": no access or no library answers `unavailable`; a failed
    // write answers `failurePrefix` and the error's description.
    EditAnswer
    editCatalog(ChangeCatalog change, const QString &failurePrefix,
                std::function<void(const LibraryCatalog &stored)> stored = {},
                std::optional<QString> unavailable = QStringLiteral("Сначала откройте библиотеку."),
                std::function<void(std::optional<QString>)> answered = {});
    // Date and group changes: keeps the stored meeting visible and selected while it is still
    // the selected one (`before`: shown just before it was stored), or while nothing was
    // chosen since `asked` (shown when a meeting that was not selected was moved).
    void keepInView(const Meeting &meeting, const Shown &before,
                    const std::optional<Shown> &asked = std::nullopt);
    // For `answered`: a message goes to `error`.
    std::function<void(std::optional<QString>)> reportingTo();

    ExtractionModel *m_extraction = nullptr;
    AccessTest m_hasAccess;
    QSettings *m_settings;
    std::shared_ptr<FilePanels> m_filePanels;

    LibraryListing *m_listing;
    JobRunner *m_jobs;
    WriteQueue *m_writes;
    ContinuousClock *m_clock;
    std::unique_ptr<ContinuousClock::Wait> m_midnight;

    LibraryCatalog m_catalog;
    std::optional<LibraryStore> m_store;
    int m_damagedCount = 0;
    std::optional<LibrarySection> m_section = LibrarySection::all();
    std::optional<QUuid> m_selection;
    std::optional<EntryReveal> m_entryReveal;
    MeetingPeriod m_period = MeetingPeriod::all;
    Date m_startDate;
    Date m_endDate;
    std::optional<Sheet> m_sheet;
    std::optional<QString> m_error;
    std::optional<MeetingImport> m_failedImport;
    std::optional<TranscriptionProgress> m_progress;
    bool m_isReadingDrop = false;
    bool m_isStartingRecording = false;
    std::optional<ActiveRecording> m_recording;
    bool m_isOpeningLibrary = false;

    quint64 m_editGeneration = 0;
    quint64 m_libraryGeneration = 0;
    quint64 m_lockGeneration = 0;
};
