#include "LibraryStore.h"

#include "platform/FileStatus.h"
#include "platform/FolderCopy.h"
#include "platform/FolderMove.h"
#include "platform/PrivateFolder.h"
#include "platform/ScratchFolder.h"
#include "platform/UserFolders.h"
#include "platform/UuidText.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

QString LibraryStore::documentsURL() {
    const QString documents = UserFolders::documents();
    PrivateFolder::createPath(documents);
    return documents + u'/' + defaultFolderName;
}

QString LibraryStore::legacyURL() {
    return UserFolders::dataHome() + QStringLiteral("/com.corvane.quillet");
}

void LibraryStore::initialize() const {
    PrivateFolder::createPath(m_root + u'/' + meetingsFolder);
    if (!itemExists(m_root + u'/' + catalogFile))
        save(LibraryCatalog());
}

LibraryStore LibraryStore::prepareDefault(const QString &target,
                                          const std::optional<QString> &legacy) {
    const LibraryStore result(target);
    const QString root = result.root();
    const auto kind = FileStatus::kindIfExists(root);
    const bool existed = kind.has_value();
    if (existed) {
        if (*kind != FileStatus::Kind::directory)
            throw Failure(Failure::notLibrary);
        // Anything in it, hidden or not: the caller's load decides whether it is a library.
        if (!FileStatus::list(root, false).isEmpty())
            return result;
    }

    // Built beside the target and moved into place in one step, so the target is never half
    // a library.
    const QString staging = QFileInfo(root).absolutePath() + QStringLiteral("/.") +
                            defaultFolderName + u'-' + UuidText::text(QUuid::createUuid());
    try {
        if (legacy && itemExists(*legacy + u'/' + meetingsFolder)) {
            LibraryStore(*legacy).load(true);
            // The earlier location may be a link to the real folder. Copying the link would
            // make the new library that link, written into the earlier one.
            const QString resolved = QFileInfo(*legacy).canonicalFilePath();
            FolderCopy::copy(resolved.isEmpty() ? *legacy : resolved, staging);
        }
        const LibraryStore staged(staging);
        staged.initialize();
        staged.load(false);
        if (existed && ::rmdir(QFile::encodeName(root).constData()) != 0)
            throw SystemError(errno);
        try {
            FolderMove::exclusive(staging, root);
        } catch (...) {
            // Give back the empty folder that was there, unless something took its place.
            if (existed) {
                try {
                    if (!FileStatus::exists(root))
                        PrivateFolder::create(root);
                } catch (const SystemError &) {
                }
            }
            throw;
        }
    } catch (...) {
        ScratchFolder::removeTree(staging);
        throw;
    }
    return result;
}
