// Opening, remembering and locking the library of LibraryModel.
#include "LibraryModel.h"

#include "platform/BackgroundTasks.h"
#include "platform/FilePanels.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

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

} // namespace

struct LibraryModel::Opened {
    LibraryStore store;
    LibraryStore::Contents contents;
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
        const QString path = m_settings->value(activeLibraryKey).toString();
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
    BackgroundTasks::run(
        this,
        [path]() -> std::optional<Opened> {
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
            Opened opened{store, store.load(isLegacy)};
            // Only in a folder that proved to be a library.
            store.removeAbandonedWork();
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
        const std::optional<QUuid> shownGroup = m_section ? m_section->groupID() : std::nullopt;
        if (shownGroup && !opened.contents.catalog.groupIDs().contains(*shownGroup))
            setSection(LibrarySection::ungrouped());
    } else {
        ++m_libraryGeneration;
        setSection(LibrarySection::all());
        setPeriod(MeetingPeriod::all);
        setSelection(std::nullopt);
        setImportDrafts({});
    }
    setCatalog(std::move(opened.contents.catalog));
    setMeetings(std::move(opened.contents.meetings));
    setDamagedCount(opened.contents.damagedCount);
    const QString root = opened.store.root();
    setStore(std::move(opened.store));
    if (m_settings) {
        m_settings->setValue(activeLibraryKey, root);
        m_settings->sync();
    }
    setOpeningLibrary(false);
}
