// Opening, remembering and locking the library of LibraryModel.
#include "LibraryModel.h"

#include "WriteKeys.h"
#include "WriteQueue.h"
#include "platform/BackgroundTasks.h"
#include "platform/FilePanels.h"
#include "platform/LocalizedError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QTimer>

namespace {

const QString activeLibraryKey = QStringLiteral("activeLibraryPath");

// The folder with its symbolic links resolved. A folder that does not exist (yet) keeps its
// cleaned absolute path, so the load can refuse it by name.
QString resolvedFolder(const QString &path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    return QDir::cleanPath(info.absoluteFilePath());
}

// In the background: a settings object of its own on the same file (Qt locks the file against
// the others).
void writeRemembered(const QString &fileName, QSettings::Format format, const QString &root) {
    QSettings settings(fileName, format);
    settings.setValue(activeLibraryKey, root);
    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw SystemError::withText(
            QStringLiteral("Нет доступа к файлу настроек «%1».").arg(fileName), fileName);
    case QSettings::FormatError:
        throw SystemError::withText(QStringLiteral("Файл настроек «%1» повреждён.").arg(fileName),
                                    fileName);
    }
}

// Above this many changed meetings a refresh replaces the list as a whole: a view takes one
// reset faster than thousands of single changes.
constexpr qsizetype maximumChangesByRows = 200;
// How long one slice of a refresh's changes may keep the main thread.
constexpr qint64 sliceNanoseconds = 8 * 1000 * 1000;

} // namespace

// What the background found: the library, and its meetings either as a whole, indexed and in
// order, or (for the library on show) what changed against the meetings shown.
struct LibraryModel::Opened {
    LibraryStore store;
    LibraryCatalog catalog;
    int damagedCount = 0;
    QList<Meeting> read; // until compared or prepared
    std::optional<LibraryListing::Prepared> whole;
    std::optional<LibraryListing::Difference> difference;
};

void LibraryModel::reload() {
    if (!canReload())
        return;
    if (m_store) {
        openLibrary(m_store->root());
        return;
    }
    std::optional<QString> remembered;
    if (m_settings) {
        const QString path = rememberedLibrary();
        // Only an absolute path can name the folder that opened last time.
        if (!path.isEmpty() && QDir::isAbsolutePath(path))
            remembered = path;
    }
    openLibrary(remembered);
}

void LibraryModel::openDefaultLibrary() {
    openLibrary(std::nullopt);
}

void LibraryModel::chooseLibrary() {
    if (!canReload())
        return;
    FilePanels::OpenRequest request;
    request.title = QStringLiteral("Открыть библиотеку");
    request.prompt = QStringLiteral("Открыть");
    request.message = QStringLiteral("Выберите папку библиотеки целиком.");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    // Start beside the open library, so that its own folder is in view.
    if (m_store)
        request.startFolder = QFileInfo(m_store->root()).absolutePath();
    if (!m_filePanels)
        return;
    QPointer<LibraryModel> self(this);
    m_filePanels->open(request, [self](std::optional<QStringList> paths) {
        // openLibrary() tests the guard again: much may have happened while the panel was up.
        if (self && paths && !paths->isEmpty() && !paths->first().isEmpty())
            self->openLibrary(paths->first());
    });
}

void LibraryModel::lock() {
    ++m_lockGeneration;
    setSheet(std::nullopt);
    // A recording in progress is kept, its transcription left pending.
    stopRecording(false, std::nullopt);
    if (m_filePanels)
        m_filePanels->cancelVisiblePanels();
}

void LibraryModel::openLibrary(std::optional<QString> path) {
    if (!canReload())
        return;
    setOpeningLibrary(true);
    startLoading(std::move(path), m_editGeneration);
}

void LibraryModel::startLoading(std::optional<QString> path, quint64 editGeneration) {
    const std::optional<QString> shownRoot =
        m_store ? std::optional(m_store->root()) : std::nullopt;
    BackgroundTasks::run(
        this,
        [path, shownRoot]() -> std::optional<Opened> {
            // Always the resolved folder: reload() opens the root again by its path, and only
            // equal roots keep the window's state as the same library.
            const QString root = path ? *path
                                      : LibraryStore::prepareDefault(LibraryStore::documentsURL(),
                                                                     LibraryStore::legacyURL())
                                            .root();
            const LibraryStore store(resolvedFolder(root));
            // The earlier location may hold an empty library of the old layout.
            const bool isLegacy =
                resolvedFolder(store.root()) == resolvedFolder(LibraryStore::legacyURL());
            LibraryStore::Contents contents = store.load(isLegacy);
            Opened opened{store,
                          std::move(contents.catalog),
                          contents.damagedCount,
                          std::move(contents.meetings),
                          std::nullopt,
                          std::nullopt};
            // The library on show is compared with what it shows; any other is indexed here.
            if (store.root() != shownRoot)
                opened.whole = LibraryListing::prepare(std::exchange(opened.read, {}));
            return opened;
        },
        [this, path, editGeneration](std::exception_ptr error, std::optional<Opened> opened) {
            if (error || !opened) {
                const QString where = path ? QStringLiteral(" «") + *path + QStringLiteral("»")
                                           : QStringLiteral(" в «Документах»");
                report(QStringLiteral("Не удалось открыть библиотеку") + where, error);
                setOpeningLibrary(false);
                return;
            }
            if (opened->whole)
                finishOpening(path, editGeneration, std::move(*opened));
            else
                compareOpened(path, editGeneration, std::move(*opened));
        });
}

void LibraryModel::compareOpened(std::optional<QString> path, quint64 editGeneration,
                                 Opened opened) {
    if (!m_store || m_store->root() != opened.store.root()) {
        // Not the library on show after all: index it as a whole.
        opened.whole = LibraryListing::prepare(std::exchange(opened.read, {}));
        finishOpening(std::move(path), editGeneration, std::move(opened));
        return;
    }
    // The meetings on show as they are now; shared, not copied.
    BackgroundTasks::run(
        this,
        [shown = m_listing->meetings(), filter = m_listing->filter(),
         opened = std::move(opened)]() mutable {
            // Let go of the shared list before the result is handed over: a copy still held
            // here when the changes are applied would make the first one copy every meeting.
            const QList<Meeting> meetings = std::exchange(shown, {});
            LibraryListing::Difference difference =
                LibraryListing::difference(meetings, opened.read);
            if (difference.size() > maximumChangesByRows)
                opened.whole =
                    LibraryListing::prepare(std::exchange(opened.read, {}), std::move(filter));
            else
                opened.difference = std::move(difference);
            // Given back here, memory and all (clear() would keep the memory for the main
            // thread to give back).
            opened.read = QList<Meeting>();
            return std::optional<Opened>(std::move(opened));
        },
        [this, path, editGeneration](std::exception_ptr error, std::optional<Opened> opened) {
            if (error || !opened) {
                report(QStringLiteral("Не удалось открыть библиотеку"), error);
                setOpeningLibrary(false);
                return;
            }
            finishOpening(path, editGeneration, std::move(*opened));
        });
}

void LibraryModel::finishOpening(std::optional<QString> path, quint64 editGeneration,
                                 Opened opened) {
    const bool sameLibrary = m_store && m_store->root() == opened.store.root();
    if (sameLibrary && editGeneration != m_editGeneration) {
        // The library was changed on disk while it was read: read it again.
        startLoading(std::move(path), m_editGeneration);
        return;
    }
    if (sameLibrary) {
        const std::optional<QUuid> shownGroup =
            m_listing->section() ? m_listing->section()->groupID() : std::nullopt;
        if (shownGroup && !opened.catalog.groupIDs().contains(*shownGroup))
            m_listing->setSection(LibrarySection::ungrouped());
    } else {
        ++m_libraryGeneration;
        m_pendingEdits.clear();
        m_listing->setSection(LibrarySection::all());
        m_listing->setPeriod(MeetingPeriod::all);
        setSelection(std::nullopt);
        m_listing->setDrafts({});
    }
    setCatalog(opened.catalog);
    if (opened.whole) {
        {
            // The new list and the edits still being written over it, announced as one.
            const LibraryListing::Batch batch(*m_listing);
            m_listing->install(std::move(*opened.whole));
            opened.whole.reset();
            showPendingEdits();
        }
        completeOpening(opened);
        return;
    }
    applyChanges(std::move(path), editGeneration, std::make_shared<Opened>(std::move(opened)), 0);
}

void LibraryModel::applyChanges(std::optional<QString> path, quint64 editGeneration,
                                std::shared_ptr<Opened> opened, qsizetype done) {
    if (editGeneration != m_editGeneration) {
        // Written to meanwhile: what was read is older than what is shown.
        startLoading(std::move(path), m_editGeneration);
        return;
    }
    const LibraryListing::Difference &difference = *opened->difference;
    QElapsedTimer slice;
    slice.start();
    const qsizetype total = difference.size();
    const qsizetype before = done;
    {
        // Announced once per slice.
        const LibraryListing::Batch batch(*m_listing);
        while (done < total && (done == before || slice.nsecsElapsed() < sliceNanoseconds)) {
            if (done < difference.changed.size()) {
                // What is read is what is stored; edits still being written keep showing over it.
                m_listing->putMeeting(m_pendingEdits.showing(difference.changed[done]));
            } else {
                const QUuid &removed = difference.removed[done - difference.changed.size()];
                m_listing->removeMeeting(removed);
                m_pendingEdits.remove(removed);
            }
            ++done;
        }
    }
    if (done < total) {
        // The window draws and answers between two slices.
        QTimer::singleShot(0, this, [this, path, editGeneration, opened, done] {
            applyChanges(path, editGeneration, opened, done);
        });
        return;
    }
    completeOpening(*opened);
}

void LibraryModel::completeOpening(const Opened &opened) {
    setDamagedCount(opened.damagedCount);
    const QString root = opened.store.root();
    setStore(opened.store);
    rememberLibrary(root);
    setOpeningLibrary(false);
    // Scratch folders left behind by work that ended without cleaning up (a crash, a kill) are
    // removed after the window shows the library, in the background, never on the opening's
    // way. Only folders whose work no longer runs are taken, so work that starts meanwhile is
    // safe.
    BackgroundTasks::run(
        this, [store = opened.store] { store.removeAbandonedWork(); }, [](std::exception_ptr) {});
}

void LibraryModel::rememberLibrary(const QString &root) {
    // Only when another library opens: a refresh of the same one writes nothing.
    if (!m_settings || rememberedLibrary() == root)
        return;
    m_rememberedLibrary = root;
    const QString fileName = m_settings->fileName();
    if (fileName.isEmpty())
        return;
    // A write of the queue, so that the program's end waits for it too.
    m_writes->enqueue(
        WriteKeys::settings(),
        [this, fileName, format = m_settings->format()]() -> std::optional<WriteQueue::Plan> {
            // The latest choice when the turn comes: quick openings end with the last on disk.
            const QString latest = *m_rememberedLibrary;
            // A failure stays quiet: no one asked for this write. At the program's end the
            // queue holds it, and the end names it.
            return WriteQueue::Plan{[=] { writeRemembered(fileName, format, latest); },
                                    [](std::exception_ptr) {}};
        });
}

QString LibraryModel::rememberedLibrary() const {
    // The settings read their file when they were made: this reads no disk. Once a library
    // opened, the settings are not asked again, since the file may be in the middle of a write.
    return m_rememberedLibrary ? *m_rememberedLibrary
                               : m_settings->value(activeLibraryKey).toString();
}
