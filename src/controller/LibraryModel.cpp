#include "LibraryModel.h"

#include "WriteKeys.h"
#include "WriteQueue.h"
#include "audio/ExtractionModel.h"
#include "platform/BackgroundTasks.h"
#include "platform/FilePanels.h"
#include "platform/LocalizedError.h"
#include "platform/UuidText.h"

#include <QSettings>

// --- the controller -------------------------------------------------------------------------

LibraryModel::LibraryModel(AccessTest hasAccess, QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_hasAccess(std::move(hasAccess))
    , m_settings(settings)
    , m_listing(new LibraryListing(this))
    , m_jobs(new JobRunner(this))
    , m_writes(new WriteQueue(this))
    , m_recordingStarter(new RecordingStarter(m_writes, recordingStartCallbacks(), this)) {
    m_extraction = new ExtractionModel(m_hasAccess, this);
    connect(m_jobs, &JobRunner::runningChanged, this, &LibraryModel::guardsChanged);
    connect(m_recordingStarter, &RecordingStarter::isStartingChanged, this,
            &LibraryModel::guardsChanged);
}

LibraryModel::~LibraryModel() = default;

QString LibraryModel::writeSubject(const QString &key) const {
    if (key == LibraryStore::catalogFile)
        return QStringLiteral("список групп");
    if (key == WriteKeys::settings())
        return QStringLiteral("выбор библиотеки в настройках");
    const QString prefix = LibraryStore::meetingsFolder + u'/';
    const std::optional<QUuid> id = key.startsWith(prefix)
                                        ? UuidText::parse(QStringView(key).mid(prefix.size()))
                                        : std::nullopt;
    // Named as stored: a title still being written is not the meeting's yet.
    const Meeting *stored = id ? m_pendingEdits.stored(*id) : nullptr;
    const Meeting *meeting = stored ? stored : id ? m_listing->meeting(*id) : nullptr;
    return meeting ? u'«' + meeting->title + u'»' : QStringLiteral("встреча");
}

void LibraryModel::setFilePanels(std::shared_ptr<FilePanels> panels) {
    if (panels)
        m_filePanels = std::move(panels);
}

bool LibraryModel::canTranscribeRecording() const {
    return hasAccess() && !m_jobs->isRunning() && !m_recording &&
           !m_recordingStarter->isStarting() && !m_isOpeningLibrary && !m_isCheckingMedia;
}

bool LibraryModel::canImport() const {
    return m_store && canTranscribeRecording() && !m_isReadingDrop && !m_sheet;
}

bool LibraryModel::canReload() const {
    return canTranscribeRecording() && !m_isReadingDrop && !m_sheet;
}

void LibraryModel::report(const QString &prefix, std::exception_ptr error) {
    const QString description = BackgroundTasks::describe(error);
    setError(description.isEmpty()
                 ? LocalizedError::compose(QString(), prefix)
                 : LocalizedError::compose(prefix + QStringLiteral(". "), description));
}

// --- setters ----------------------------------------------------------------------------------
// The window redraws from these signals, and with thousands of meetings a needless redraw is
// costly. The values that the controller sets in bulk (a reload sets them all) notify only when
// they change: `catalog`, `store`, `damagedCount` and the busy flags (the listing announces its
// entries the same way).
// The others notify at every set, because a repeated set carries news for someone: the
// window's own writes (`selection`; the list's filter, kept by the listing, does the same) and
// `sheet`, `error`, `failedImport`, `entryReveal` (each a new request) and `recording`.
// `guardsChanged` follows a job (JobRunner) or a recording only when it starts or ends, not with
// every report.

void LibraryModel::setSelection(std::optional<QUuid> selection) {
    m_selection = selection;
    emit selectionChanged();
}

void LibraryModel::setSheet(std::optional<LibrarySheet> sheet) {
    m_sheet = std::move(sheet);
    emit sheetChanged();
    emit guardsChanged();
}

void LibraryModel::setError(std::optional<QString> error) {
    const bool cleared = !error.has_value();
    m_error = std::move(error);
    emit errorChanged();
    if (cleared)
        setFailedImport(std::nullopt);
}

void LibraryModel::setCatalog(LibraryCatalog catalog) {
    if (m_catalog == catalog)
        return;
    m_catalog = std::move(catalog);
    // The list's filter knows the groups: an entry of a group that left counts as ungrouped.
    m_listing->setGroupIDs(m_catalog.groupIDs());
    emit catalogChanged();
}

void LibraryModel::setStore(std::optional<LibraryStore> store) {
    if (m_store == store)
        return;
    m_store = std::move(store);
    emit storeChanged();
    emit guardsChanged();
}

void LibraryModel::setDamagedCount(int count) {
    if (m_damagedCount == count)
        return;
    m_damagedCount = count;
    emit damagedCountChanged();
}

void LibraryModel::setEntryReveal(std::optional<EntryReveal> reveal) {
    m_entryReveal = std::move(reveal);
    emit entryRevealChanged();
}

void LibraryModel::setFailedImport(std::optional<MeetingImport> request) {
    m_failedImport = std::move(request);
    emit failedImportChanged();
}

void LibraryModel::setReadingDrop(bool reading) {
    if (m_isReadingDrop == reading)
        return;
    m_isReadingDrop = reading;
    emit isReadingDropChanged();
    emit guardsChanged();
}

void LibraryModel::setRecording(std::optional<ActiveRecording> recording) {
    const bool wasRecording = m_recording.has_value();
    m_recording = std::move(recording);
    emit recordingChanged();
    if (wasRecording != m_recording.has_value())
        emit guardsChanged();
}

void LibraryModel::setOpeningLibrary(bool opening) {
    if (m_isOpeningLibrary == opening)
        return;
    m_isOpeningLibrary = opening;
    emit isOpeningLibraryChanged();
    emit guardsChanged();
}
