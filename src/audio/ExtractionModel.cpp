/*
 * Takes the user's videos from the open panel or a drop and turns them into audio files: one at a
 * place the user picks, or a list handled entry after entry. Both ways in meet in selectSources,
 * which makes a single video the source for save() or hands several to startBatch. The slow work
 * goes through BackgroundTasks, and its completion sets m_status, from which isWorking and
 * showsBatch are computed. That status is also the lock between jobs, so it turns busy before any
 * work is queued.
 */
#include "ExtractionModel.h"

#include "AudioExtraction.h"
#include "VideoFormat.h"
#include "platform/BackgroundTasks.h"
#include "platform/FilePanels.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QSet>

namespace {

// Serves a lone entry without a path, an empty list given to selectSources, and an absent entry
// inside a batch.
const QString unreadablePath = QStringLiteral("Не удалось прочитать путь к файлу.");

// A path's extension, lower-cased, names a video type (no file access).
bool hasVideoExtension(const QString &path) {
    // The table match is case-sensitive, hence the lower-casing: "a.b.MP4" gives "mp4" and is
    // found.
    return VideoFormat::fromRawValue(QFileInfo(path).suffix().toLower()).has_value();
}

// The path without its extension, standardized, composed (NFC) and lower-cased: "Talk.MP4" and
// "talk.mov" of one folder share it, and so do a name with a decomposed accent and its composed
// twin.
QString stemKey(const QString &path) {
    const QString suffix = QFileInfo(path).suffix();
    // The extra 1 takes the dot away: "/v/Talk.MP4" has 11 characters, and 11 - 3 - 1 = 7 leaves
    // "/v/Talk".
    const QString stem = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    // cleanPath works on the text alone, so one folder reached through a symbolic link still gives
    // a different key.
    return QDir::cleanPath(stem).normalized(QString::NormalizationForm_C).toLower();
}

QString displayName(const std::optional<QString> &entry, int index) {
    if (entry)
        return QFileInfo(*entry).fileName();
    // The index is zero-based and the shown number one-based: an absent entry at index 2 reads
    // "Файл 3".
    return QStringLiteral("Файл ") + QString::number(index + 1);
}

} // namespace

// Gives one element per URL, so positions and the count that selectSources tests stay those of the
// drop.
QList<std::optional<QString>> droppedFileURLs(const QList<QUrl> &urls) {
    QList<std::optional<QString>> paths;
    paths.reserve(urls.size());
    for (const QUrl &url : urls) {
        const QString path = url.isValid() && url.isLocalFile() ? url.toLocalFile() : QString();
        if (path.isEmpty() || !QDir::isAbsolutePath(path))
            paths.append(std::nullopt);
        else
            paths.append(path);
    }
    return paths;
}

// The id doubles as the index, so an entry without a path keeps the name it had while the batch
// ran.
QString ExtractionModel::BatchResult::name() const {
    return displayName(source, id);
}

// m_text is one slot for the saved path, the failure message and the batch file name; a reader
// checks kind() before choosing the accessor.
ExtractionModel::Status ExtractionModel::Status::makeSaved(const QString &url) {
    Status status(saved);
    status.m_text = url;
    return status;
}

ExtractionModel::Status ExtractionModel::Status::makeFailed(const QString &message) {
    Status status(failed);
    status.m_text = message;
    return status;
}

// The position arrives one-based: runBatchEntry passes index + 1, so the first of three entries is
// 1 of 3.
ExtractionModel::Status ExtractionModel::Status::makeBatchWorking(int position, int total,
                                                                  const QString &filename) {
    Status status(batchWorking);
    status.m_position = position;
    status.m_total = total;
    status.m_text = filename;
    return status;
}

ExtractionModel::Status
ExtractionModel::Status::makeBatchFinished(const QList<BatchResult> &results) {
    Status status(batchFinished);
    status.m_results = results;
    return status;
}

ExtractionModel::Operations ExtractionModel::Operations::real() {
    // Filled by position, so the order here has to follow the order of the fields in Operations.
    return {AudioExtraction::extract, AudioExtraction::extractMP3Beside};
}

// An empty hasAccess refuses all work, because allowed() tests the function before calling it.
ExtractionModel::ExtractionModel(std::function<bool()> hasAccess, QObject *parent)
    : QObject(parent)
    , m_hasAccess(std::move(hasAccess))
    , m_operations(Operations::real()) {}

ExtractionModel::~ExtractionModel() = default;

void ExtractionModel::setPanels(std::shared_ptr<FilePanels> panels) {
    m_panels = std::move(panels);
}

void ExtractionModel::setOperations(Operations operations) {
    // A job copies its function when it starts, so a replacement leaves a running extraction
    // alone; a running batch takes it up at its next entry.
    m_operations = std::move(operations);
}

void ExtractionModel::setFormat(AudioFormat format) {
    if (format == m_format)
        return;
    m_format = format;
    emit formatChanged();
}

bool ExtractionModel::isWorking() const {
    const Status::Kind kind = m_status.kind();
    // loadingFiles counts as busy because it covers the gap between accepting files and the queued
    // call that handles them.
    return kind == Status::loadingFiles || kind == Status::working || kind == Status::batchWorking;
}

bool ExtractionModel::canExtract() const {
    // Judged by the name alone, so it stays true if the file disappears after it was chosen.
    return !m_source.isEmpty() && hasVideoExtension(m_source);
}

bool ExtractionModel::showsBatch() const {
    return m_status.kind() == Status::batchWorking || m_status.kind() == Status::batchFinished;
}

void ExtractionModel::setSource(const QString &source) {
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
}

void ExtractionModel::setStatus(const Status &status) {
    m_status = status;
    // Emitted even when the status is equal to the last one, unlike the signals of setSource and
    // setFormat.
    emit statusChanged();
}

void ExtractionModel::chooseSource() {
    if (!allowed() || isWorking())
        return;
    FilePanels::OpenRequest request;
    request.message = QStringLiteral("Выберите одно или несколько видео для извлечения аудио.");
    request.prompt = QStringLiteral("Выбрать");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = true;
    if (!m_panels)
        return;
    // The panel may answer after the model is destroyed; the pointer is null by then.
    QPointer<ExtractionModel> self(this);
    m_panels->open(request, [self](std::optional<QStringList> chosen) {
        // A panel confirmed after another job started is dropped.
        if (!chosen || !self || self->isWorking())
            return;
        QList<std::optional<QString>> sources;
        for (const QString &path : std::as_const(*chosen))
            sources.append(path);
        self->selectSources(sources);
    });
}

void ExtractionModel::selectSources(const QList<std::optional<QString>> &sources) {
    if (!allowed()) {
        // After a drop the status is loadingFiles. If access was lost before the queued call ran,
        // going back to ready keeps the model from staying busy for good.
        setStatus(Status::makeReady());
        return;
    }
    if (sources.size() > 1) {
        startBatch(sources);
        return;
    }
    if (sources.size() == 1 && sources.first()) {
        const QString path = *sources.first();
        // A missing file, a folder and an unknown extension all end in the same message. The
        // earlier source is cleared too, so save() cannot run on a video the user meant to
        // replace.
        if (!VideoFormat::fromFile(path)) {
            setSource(QString());
            setStatus(Status::makeFailed(QStringLiteral("Выберите видео в формате ") +
                                         VideoFormat::supportedNames() + u'.'));
        } else {
            setSource(path);
            setStatus(Status::makeReady());
        }
        return;
    }
    setStatus(Status::makeFailed(unreadablePath));
}

bool ExtractionModel::receiveDrop(const QList<QUrl> &urls) {
    if (!allowed() || isWorking() || urls.isEmpty())
        return false;
    // Set before the call is queued, so a second drop arriving in between is refused by isWorking.
    setStatus(Status::makeLoadingFiles());
    const QList<std::optional<QString>> sources = droppedFileURLs(urls);
    // The drop handler returns first; the files are taken on the next turn of the event loop.
    QMetaObject::invokeMethod(
        this, [this, sources] { selectSources(sources); }, Qt::QueuedConnection);
    return true;
}

void ExtractionModel::save() {
    if (!allowed() || m_source.isEmpty() || !canExtract() || isWorking())
        return;
    // Copied now because the source or format may change while the panel is open; the extraction
    // has to match the name and type the panel proposed.
    const QString source = m_source;
    const AudioFormat format = m_format;
    const QString suffix = format.rawValue();
    // Only the extension of this made-up name is looked at, so no such file has to exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("audio.") + suffix,
                                                           QMimeDatabase::MatchExtension);

    FilePanels::SaveRequest request;
    request.message = QStringLiteral("Укажите, куда сохранить аудиодорожку.");
    request.prompt = QStringLiteral("Сохранить");
    request.startFolder = QFileInfo(source).absolutePath();
    // completeBaseName cuts the last extension only: "a.b.mp4" saved as MP3 is offered as
    // "a.b.mp3".
    request.proposedName = QFileInfo(source).completeBaseName() + u'.' + suffix;
    request.mimeType = type.isDefault() ? QStringLiteral("audio/*") : type.name();
    request.suffix = suffix;
    request.canCreateDirectories = true;
    if (!m_panels)
        return;
    QPointer<ExtractionModel> self(this);
    m_panels->save(request, [self, source, format](std::optional<QString> destination) {
        if (destination && self)
            self->extract(source, *destination, format);
    });
}

void ExtractionModel::extract(const QString &source, const QString &destination,
                              AudioFormat format) {
    // Asked again although save() has checked: access may be lost or a batch may start while the
    // panel is open.
    if (!allowed() || isWorking())
        return;
    // The save panel has asked before replacing an existing file.
    const bool replaceExisting = QFileInfo::exists(destination);
    setStatus(Status::makeWorking());
    // The work gets copies of the function and its arguments, so it reads no member of the model
    // while it runs in the background.
    BackgroundTasks::run(
        this,
        [work = m_operations.extract, source, destination, format, replaceExisting] {
            work(source, destination, format, replaceExisting);
        },
        [this, destination](std::exception_ptr error) {
            // A null exception pointer means the work returned normally.
            if (error)
                setStatus(Status::makeFailed(BackgroundTasks::describe(error)));
            else
                setStatus(Status::makeSaved(destination));
        });
}

void ExtractionModel::startBatch(const QList<std::optional<QString>> &entries) {
    // A batch has no single source; clearing it makes canExtract false until one video is chosen
    // again.
    setSource(QString());
    setStatus(Status::makeLoadingFiles());
    QMetaObject::invokeMethod(
        this,
        [this, entries] {
            // Videos sharing a stem keep their own extension in the MP3's name, so that
            // talk.mp4 and talk.mov do not compete for talk.mp3. Equal paths count once.
            QSet<QString> videos;
            for (const auto &entry : entries) {
                if (entry && hasVideoExtension(*entry))
                    videos.insert(*entry);
            }
            QHash<QString, int> groups;
            // For /v/talk.mp4, /v/talk.mov and /v/a.mkv this counts 2 for "/v/talk" and 1 for
            // "/v/a". Without the set, one path listed twice would reach 2 by itself.
            for (const QString &video : std::as_const(videos))
                ++groups[stemKey(video)];
            runBatchEntry(entries, 0, {}, groups);
        },
        Qt::QueuedConnection);
}

// Handles one entry, then goes on to index + 1 when that is done, so extractions run singly and in
// list order. The results travel by value from step to step and reach the status only at the end.
void ExtractionModel::runBatchEntry(const QList<std::optional<QString>> &entries, int index,
                                    QList<BatchResult> results, const QHash<QString, int> &groups) {
    if (index >= entries.size()) {
        setStatus(Status::makeBatchFinished(results));
        return;
    }
    const std::optional<QString> entry = entries.at(index);
    setStatus(Status::makeBatchWorking(index + 1, int(entries.size()), displayName(entry, index)));
    if (!entry) {
        // An absent entry still gets a result, so the ids run from 0 without gaps.
        results.append(
            {index, std::nullopt, AudioExtraction::BatchOutcome::failedWith(unreadablePath)});
        // Queued instead of called directly: a long row of absent entries would otherwise nest one
        // call per entry and keep the event loop from turning.
        QMetaObject::invokeMethod(
            this,
            [this, entries, index, results, groups] {
                runBatchEntry(entries, index + 1, results, groups);
            },
            Qt::QueuedConnection);
        return;
    }
    // A stem that was not counted gives 0 and so false; with talk.mp4 and talk.mov the count is 2
    // and both keep their extension.
    const bool keepVideoExtension = groups.value(stemKey(*entry)) > 1;
    BackgroundTasks::run(
        this,
        [work = m_operations.extractMP3Beside, video = *entry, keepVideoExtension] {
            return std::optional(work(video, keepVideoExtension));
        },
        [this, entries, index, results, groups,
         entry](std::exception_ptr error,
                std::optional<AudioExtraction::BatchOutcome> outcome) mutable {
            // An exception becomes this entry's result and the batch goes on. The outcome is
            // dereferenced only when there is no error.
            results.append(
                {index, entry,
                 error ? AudioExtraction::BatchOutcome::failedWith(BackgroundTasks::describe(error))
                       : *outcome});
            runBatchEntry(entries, index + 1, results, groups);
        });
}
