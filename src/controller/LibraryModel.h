#pragma once

#include "ActiveRecording.h"
#include "EditAnswer.h"
#include "EntryReveal.h"
#include "ImportDraft.h"
#include "JobRunner.h"
#include "LibraryListing.h"
#include "LibrarySection.h"
#include "LibrarySheet.h"
#include "MeetingEntry.h"
#include "MeetingPeriod.h"
#include "PendingMeetingEdits.h"
#include "RecordingStarter.h"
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
struct MeetingMedia;
class QSettings;
class WriteQueue;

// The one controller behind the library window. It lives on the main thread; every published
// value below is a property with its own change signal. The values that a reload sets in bulk
// notify only when they change; the others whenever they are set (see the setters).
//
// Its parts publish their own values, and a view reads, sets and follows each on the part that
// owns it: the entries of the list with the filter's state (listing(): `meetings`,
// `importDrafts`, the list's rows, `section`, `period` and the dates), the one long job at a time
// with its progress (jobs(): `progress`), the start of a recording (recordingStarter():
// `isStarting`), and the library's writes, made in the background in order per file (writes()). A
// meeting edit shows from the moment it is asked for until its write ends (PendingMeetingEdits), a
// change of the catalog once it is on disk. Its operations are spread over the files
// LibraryModel*.cpp by subject.
class LibraryModel : public QObject {
    Q_OBJECT

public:
    using AccessTest = std::function<bool()>;

private:
    Q_PROPERTY(LibraryCatalog catalog READ catalog NOTIFY catalogChanged)
    Q_PROPERTY(std::optional<LibraryStore> store READ store NOTIFY storeChanged)
    Q_PROPERTY(int damagedCount READ damagedCount NOTIFY damagedCountChanged)
    Q_PROPERTY(
        std::optional<QUuid> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(std::optional<EntryReveal> entryReveal READ entryReveal NOTIFY entryRevealChanged)
    Q_PROPERTY(std::optional<LibrarySheet> sheet READ sheet WRITE setSheet NOTIFY sheetChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(
        std::optional<MeetingImport> failedImport READ failedImport NOTIFY failedImportChanged)
    Q_PROPERTY(bool isReadingDrop READ isReadingDrop NOTIFY isReadingDropChanged)
    Q_PROPERTY(std::optional<ActiveRecording> recording READ recording NOTIFY recordingChanged)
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
    // The meetings and import drafts with the list's filter; its rows are the entries on show.
    LibraryListing *listing() const { return m_listing; }
    const std::optional<LibraryStore> &store() const { return m_store; }
    int damagedCount() const { return m_damagedCount; }
    std::optional<QUuid> selection() const { return m_selection; }
    std::optional<EntryReveal> entryReveal() const { return m_entryReveal; }
    const std::optional<LibrarySheet> &sheet() const { return m_sheet; }
    std::optional<QString> error() const { return m_error; }
    const std::optional<MeetingImport> &failedImport() const { return m_failedImport; }
    // The one import or transcription at a time, with its progress.
    JobRunner *jobs() const { return m_jobs; }
    bool isReadingDrop() const { return m_isReadingDrop; }
    // The start of a recording, while it runs.
    RecordingStarter *recordingStarter() const { return m_recordingStarter; }
    const std::optional<ActiveRecording> &recording() const { return m_recording; }
    bool isOpeningLibrary() const { return m_isOpeningLibrary; }

    // Written by the window.
    void setSelection(std::optional<QUuid> selection);
    void setSheet(std::optional<LibrarySheet> sheet);
    // Setting none also clears `failedImport`, even when there was no message.
    void setError(std::optional<QString> error);

    // Guards: whether a job may start (evaluated afresh at every call).
    bool canTranscribeRecording() const;
    bool canImport() const;
    bool canReload() const;

    // The catalog's groups by name as a file manager orders them; equal names keep their order.
    QList<MeetingGroup> sortedGroups() const;
    QString sectionTitle() const;
    // The entry with `id` when it is among the rows of listing(), or will be once the rows
    // follow the filter (LibraryListing::willShow()); found without going through them.
    std::optional<MeetingEntry> visibleEntry(const QUuid &id) const;

    // The library's writes, for the program's end, which waits for them.
    WriteQueue *writes() const { return m_writes; }
    // What the writes under a key of writes() change, for the user: a meeting's title in
    // quotes, the list of groups, or the library remembered in the settings.
    QString writeSubject(const QString &key) const;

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
    // the listing's `meetings` shows the edit at once, and the stored meeting again when its write
    // fails. Each edit builds on the ones before it.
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
    // `replaceTranscript` a two-track one whose remote speakers were never separated. The job
    // starts once the disk has told which of its tracks are there; until then the guards are
    // closed, and an answer that finds the meeting gone, or the user signed out, starts none.
    void transcribeRecording(const QUuid &id, bool replaceTranscript);

    // Importing media. Chosen and dropped files go the same way: one supported file opens the
    // import sheet, two or more go to the audio extractor, anything else is refused with a
    // message. Both do nothing while `canImport` is false.
    void chooseMedia();
    // True when the drop is taken; the files are routed on a later turn of the event loop.
    // `isReadingDrop` stays true until then, and while one chosen or dropped file is looked at
    // on the disk before its sheet opens.
    bool receiveDrop(const QList<QUrl> &urls);
    // Starts the import that the import sheet confirmed, listed at once as a draft. Returns
    // silently (the sheet stays open) without a library, while the guard is closed or when the
    // request's id is already a listed meeting.
    void addMeeting(const MeetingImport &request);
    // Removes a failed draft; a running one stays.
    void dismissFailedImport(const QUuid &id);

    // Recording. The start returns at once and runs while the starter's `isStarting` is true; its
    // failures reach `error` only while the record setup sheet is still open.
    void startRecording(const QString &title, const QUuid &groupID, bool includeSystemAudio);
    // Stops the recording under way (nothing without one); its files are closed and its
    // description stored as a write of writes(), and once that ends it is listed, then the
    // interruption text shows or, with `transcribe`, its transcription starts.
    void stopRecording(bool transcribe, const std::optional<QString> &interruption = {});
    // For the application when the program quits: a recording under way is stopped and kept
    // with its transcription pending, once the writes (which the end waits for) have run. A
    // start under way is dropped at its next step as an abandoned one is, its prepared folder
    // removed by a write as well; no start goes on afterwards. Running jobs are neither awaited
    // nor cancelled.
    void stopRecordingForQuit();

signals:
    void catalogChanged();
    void storeChanged();
    void damagedCountChanged();
    void selectionChanged();
    void entryRevealChanged();
    void sheetChanged();
    void errorChanged();
    void failedImportChanged();
    void isReadingDropChanged();
    void recordingChanged();
    void isOpeningLibraryChanged();
    // One of the guards' inputs was set; the access test itself is not observed.
    void guardsChanged();

private:
    // Changed only by the controller's own operations.
    void setCatalog(LibraryCatalog catalog);
    void setStore(std::optional<LibraryStore> store);
    void setDamagedCount(int count);
    void setEntryReveal(std::optional<EntryReveal> reveal);
    void setFailedImport(std::optional<MeetingImport> request);
    void setReadingDrop(bool reading);
    void setRecording(std::optional<ActiveRecording> recording);
    void setOpeningLibrary(bool opening);

    // Brings an entry of `meetings` or `importDrafts` into view: shows its group (or the
    // ungrouped meetings) and every period when it is hidden, selects it and asks the window
    // to scroll to it.
    void selectEntry(const QUuid &id, std::optional<QUuid> groupID);

    // Counts calls of lock(): a job's finishing step started before a lock shows no message.
    quint64 lockGeneration() const { return m_lockGeneration; }

    // Every change written to the open library while it is being reloaded makes the reload
    // read it again, so the reload cannot bring back what was there before the change.
    void noteLibraryEdited() { ++m_editGeneration; }
    // Changes whenever another library is installed; background results compare it.
    quint64 libraryGeneration() const { return m_libraryGeneration; }

private:
    struct Opened;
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
    Shown shown() const {
        return {m_selection, m_listing->section(), m_listing->period(), m_listing->startDate(),
                m_listing->endDate()};
    }

    // Routes what the panel or a drop delivered; an absent entry gave no readable path.
    void accept(const QList<std::optional<QString>> &entries);

    // What the recording starter asks of the controller: a start goes on while the user is
    // signed in, the setup sheet is shown and the group is in the catalog; only that sheet
    // hears of a failure.
    RecordingStarter::Callbacks recordingStartCallbacks();
    bool isRecordSheetShown() const;
    // The second half of transcribeRecording(), once the disk has answered.
    void startTranscription(const Meeting &meeting, const MeetingMedia &media,
                            bool replaceTranscript);
    void setCheckingMedia(bool checking);
    // Lists a just-recorded meeting and selects it, unless the user chose something else to see
    // since `asked` (when the recording was stopped).
    void showNewMeeting(const Meeting &meeting, const Shown &asked);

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
    // Writes `root` to the settings as the library to open next time, when another one was
    // remembered.
    void rememberLibrary(const QString &root);
    // The library the settings name; there are settings.
    QString rememberedLibrary() const;

    std::optional<QString> groupNameIssue(const QString &name,
                                          std::optional<QUuid> excluding) const;
    // Queues a change of the meeting with `id`, worked out from the stored meeting when its
    // turn to be written comes. The list shows the change at once, applied to what it shows,
    // until the write ends; then the stored meeting with the edits still under way. Whenever
    // that changes what the list shows, `shown` follows with what was shown just before. The
    // answer: none once stored or when there was nothing to write; else "Запись недоступна."
    // (no access, no library, no such meeting) or the write's failure. `answered` gets the
    // answer on the spot, for the controller's own follow-up.
    EditAnswer
    editMeeting(const QUuid &id, ChangeMeeting change,
                std::function<void(const Meeting &shown, const Shown &before)> shown = {},
                std::function<void(std::optional<QString>)> answered = {});
    // After the list was read anew as a whole: the edits still being written show over it.
    void showPendingEdits();
    // Lists `meeting` in place of the listed one with the same id, when that differs; then
    // `shown` as for editMeeting().
    void showEdited(const Meeting &meeting,
                    const std::function<void(const Meeting &shown, const Shown &before)> &shown);
    // The same for "library.json": no access or no library answers `unavailable`; a failed
    // write answers `failurePrefix` and the error's description.
    EditAnswer
    editCatalog(ChangeCatalog change, const QString &failurePrefix,
                std::function<void(const LibraryCatalog &stored)> stored = {},
                std::optional<QString> unavailable = QStringLiteral("Сначала откройте библиотеку."),
                std::function<void(std::optional<QString>)> answered = {});
    // Date and group changes: keeps the edited meeting visible and selected while it is still
    // the selected one (`before`: shown just before it showed its change), or while nothing was
    // chosen since `asked` (shown when a meeting that was not selected was moved).
    void keepInView(const Meeting &meeting, const Shown &before,
                    const std::optional<Shown> &asked = std::nullopt);
    // For `answered`: a message goes to `error`.
    std::function<void(std::optional<QString>)> reportingTo();

    ExtractionModel *m_extraction = nullptr;
    AccessTest m_hasAccess;
    QSettings *m_settings;
    // The library last given to the settings to remember, which may not be on disk yet: the
    // settings object itself is never written to, since it would write its file on the main
    // thread.
    std::optional<QString> m_rememberedLibrary;
    std::shared_ptr<FilePanels> m_filePanels;

    LibraryListing *m_listing;
    JobRunner *m_jobs;
    WriteQueue *m_writes;
    RecordingStarter *m_recordingStarter;

    PendingMeetingEdits m_pendingEdits;

    LibraryCatalog m_catalog;
    std::optional<LibraryStore> m_store;
    int m_damagedCount = 0;
    std::optional<QUuid> m_selection;
    std::optional<EntryReveal> m_entryReveal;
    std::optional<LibrarySheet> m_sheet;
    std::optional<QString> m_error;
    std::optional<MeetingImport> m_failedImport;
    bool m_isReadingDrop = false;
    std::optional<ActiveRecording> m_recording;
    bool m_isOpeningLibrary = false;
    bool m_isCheckingMedia = false; // a transcription waits for the disk's answer
    bool m_quitting = false;        // the program ends: no recording starts any more

    quint64 m_editGeneration = 0;
    quint64 m_libraryGeneration = 0;
    quint64 m_lockGeneration = 0;
};
