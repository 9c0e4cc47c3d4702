// Importing media files into the library of LibraryModel.
#include "LibraryModel.h"

#include "audio/AudioInput.h"
#include "audio/ExtractionModel.h"
#include "audio/VideoFormat.h"
#include "platform/BackgroundTasks.h"
#include "platform/FilePanels.h"

#include <QPointer>

#include <algorithm>

namespace {

int draftIndex(const QList<LibraryModel::ImportDraft> &drafts, const QUuid &id) {
    for (int i = 0; i < drafts.size(); ++i)
        if (drafts[i].id() == id)
            return i;
    return -1;
}

} // namespace

void LibraryModel::chooseMedia() {
    if (!canImport())
        return;
    FilePanels::OpenRequest request;
    request.message = QStringLiteral(
        "Выберите одну запись для расшифровки или несколько видео для сохранения MP3.");
    request.prompt = QStringLiteral("Выбрать");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = true;
    // No file types: every file can be chosen, and the routing decides.
    if (!m_filePanels)
        return;
    QPointer<LibraryModel> self(this);
    m_filePanels->open(request, [self](std::optional<QStringList> paths) {
        if (!paths || !self)
            return;
        QList<std::optional<QString>> entries;
        for (const QString &path : *paths)
            entries.append(path);
        self->accept(entries);
    });
}

bool LibraryModel::receiveDrop(const QList<QUrl> &urls) {
    if (!canImport() || urls.isEmpty())
        return false;
    setReadingDrop(true);
    // The window reports the drop as taken first; the files are routed on the next turn.
    const QList<std::optional<QString>> entries = droppedFileURLs(urls);
    QMetaObject::invokeMethod(
        this,
        [this, entries] {
            setReadingDrop(false);
            accept(entries);
        },
        Qt::QueuedConnection);
    return true;
}

void LibraryModel::accept(const QList<std::optional<QString>> &entries) {
    // For example a sheet opened while a drop was being read.
    if (!canImport())
        return;
    if (entries.size() >= 2) {
        if (m_extraction->isWorking()) {
            setError(QStringLiteral("Дождитесь завершения извлечения аудио и повторите попытку."));
            return;
        }
        // The extractor decides what it accepts among several files.
        m_extraction->selectSources(entries);
        setSheet(Sheet::extractAudio());
        return;
    }
    if (entries.size() == 1 && entries.first()) {
        const QString &path = *entries.first();
        if (!AudioExtraction::supportedSource(path)) {
            setError(QStringLiteral("Поддерживаются видео ") + VideoFormat::supportedNames() +
                     QStringLiteral(" и аудио ") + AudioInput::supportedNames() + u'.');
            return;
        }
        const std::optional<QUuid> group = m_section ? m_section->groupID() : std::nullopt;
        setSheet(Sheet::importMedia(MeetingImport(path, group, m_catalog.retention)));
        return;
    }
    setError(QStringLiteral("Не удалось прочитать путь к файлу."));
}

void LibraryModel::addMeeting(const MeetingImport &request) {
    if (!m_store || !canTranscribeRecording() || meetingIndex(request.id) >= 0)
        return;
    const LibraryStore store = *m_store;
    setFailedImport(std::nullopt);
    setSheet(std::nullopt);

    MeetingImport prepared = request;
    prepared.title = request.title.trimmed();
    if (prepared.groupID && !m_catalog.groupIDs().contains(*prepared.groupID))
        prepared.groupID.reset();

    QList<ImportDraft> drafts = m_importDrafts;
    const int listed = draftIndex(drafts, prepared.id);
    const Date addedAt = listed >= 0 ? drafts[listed].addedAt : Date::now();
    const ImportDraft draft{prepared, addedAt, std::nullopt};
    if (listed >= 0)
        drafts[listed] = draft;
    else
        drafts.append(draft);
    setImportDrafts(std::move(drafts));
    selectEntry(prepared.id, prepared.groupID);

    JobWork work = [store, prepared, addedAt](
                       const AudioExtraction::ProgressHandler &progress) -> std::optional<Meeting> {
        return store.importMeeting(prepared, addedAt, progress);
    };
    JobFinish finish = [this, prepared](std::exception_ptr error, std::optional<Meeting> meeting) {
        if (!error && meeting) {
            QList<Meeting> meetings = m_meetings;
            meetings.append(meeting->resolvingGroup(m_catalog.groupIDs()));
            QList<ImportDraft> drafts = m_importDrafts;
            drafts.removeIf([&](const ImportDraft &d) { return d.id() == prepared.id; });
            // One step for the window: the meeting arrives and its draft leaves together.
            m_meetings = std::move(meetings);
            m_importDrafts = std::move(drafts);
            emit meetingsChanged();
            emit importDraftsChanged();
            return;
        }
        const QString description = BackgroundTasks::describe(error);
        QList<ImportDraft> drafts = m_importDrafts;
        // A draft that left the list (another library was opened) is not brought back.
        if (const int index = draftIndex(drafts, prepared.id); index >= 0) {
            drafts[index].failure = description;
            setImportDrafts(std::move(drafts));
        }
        setFailedImport(prepared);
        report(QStringLiteral("Не удалось добавить встречу"), error);
    };
    runTranscription(prepared.id, prepared.title, std::move(work), std::move(finish));
}

void LibraryModel::dismissFailedImport(const QUuid &id) {
    QList<ImportDraft> drafts = m_importDrafts;
    const qsizetype removed =
        drafts.removeIf([&](const ImportDraft &d) { return d.id() == id && d.failure; });
    if (removed > 0)
        setImportDrafts(std::move(drafts));
}
