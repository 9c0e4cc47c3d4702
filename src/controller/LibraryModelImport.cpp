// Importing media files into the library of LibraryModel.
#include "LibraryModel.h"

#include "ImportJob.h"

#include "audio/AudioInput.h"
#include "audio/ExtractionModel.h"
#include "audio/VideoFormat.h"
#include "platform/BackgroundTasks.h"
#include "platform/FilePanels.h"

#include <QPointer>

#include <algorithm>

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
        setSheet(LibrarySheet::extractAudio());
        return;
    }
    if (entries.size() == 1 && entries.first()) {
        // Whether the file is there is asked of the disk in the background, with the guards
        // closed as for a drop being read; the answer opens the sheet only for the user who
        // asked and while nothing else has taken the window.
        const QString path = *entries.first();
        setReadingDrop(true);
        const quint64 lockGeneration = m_lockGeneration;
        BackgroundTasks::run(
            this, [path] { return AudioExtraction::supportedSource(path); },
            [this, path, lockGeneration](std::exception_ptr, bool supported) {
                setReadingDrop(false);
                if (lockGeneration != m_lockGeneration || !canImport())
                    return;
                if (!supported) {
                    setError(QStringLiteral("Поддерживаются видео ") +
                             VideoFormat::supportedNames() + QStringLiteral(" и аудио ") +
                             AudioInput::supportedNames() + u'.');
                    return;
                }
                const std::optional<QUuid> group =
                    m_listing->section() ? m_listing->section()->groupID() : std::nullopt;
                setSheet(
                    LibrarySheet::importMedia(MeetingImport(path, group, m_catalog.retention)));
            });
        return;
    }
    setError(QStringLiteral("Не удалось прочитать путь к файлу."));
}

void LibraryModel::addMeeting(const MeetingImport &request) {
    if (!m_store || !canTranscribeRecording() || m_listing->meeting(request.id))
        return;
    const LibraryStore store = *m_store;
    setFailedImport(std::nullopt);
    setSheet(std::nullopt);

    MeetingImport prepared = request;
    prepared.title = request.title.trimmed();
    if (prepared.groupID && !m_catalog.groupIDs().contains(*prepared.groupID))
        prepared.groupID.reset();

    // A retry keeps the draft's place and the time it was first listed.
    const ImportDraft *listed = m_listing->draft(prepared.id);
    const Date addedAt = listed ? listed->addedAt : Date::now();
    m_listing->putDraft(ImportDraft{prepared, addedAt, std::nullopt});
    selectEntry(prepared.id, prepared.groupID);

    JobRunner::Work work =
        [store, prepared,
         addedAt](const AudioExtraction::ProgressHandler &progress) -> std::optional<Meeting> {
        return ImportJob(store, prepared, addedAt).run(progress);
    };
    JobRunner::Finish finish = [this, prepared](std::exception_ptr error,
                                                std::optional<Meeting> meeting) {
        if (!error && meeting) {
            // One step for the window: the meeting arrives and its draft leaves together.
            noteLibraryEdited();
            const LibraryListing::Batch batch(*m_listing);
            m_listing->putMeeting(meeting->resolvingGroup(m_catalog.groupIDs()));
            m_listing->removeDraft(prepared.id);
            return;
        }
        // A draft that left the list (another library was opened) is not brought back.
        if (const ImportDraft *listed = m_listing->draft(prepared.id)) {
            ImportDraft failed = *listed;
            failed.failure = BackgroundTasks::describe(error);
            m_listing->putDraft(failed);
        }
        setFailedImport(prepared);
        report(QStringLiteral("Не удалось добавить встречу"), error);
    };
    m_jobs->run(prepared.id, prepared.title, std::move(work), std::move(finish));
}

void LibraryModel::dismissFailedImport(const QUuid &id) {
    const ImportDraft *draft = m_listing->draft(id);
    if (!draft || !draft->failure)
        return;
    m_listing->removeDraft(id);
}
