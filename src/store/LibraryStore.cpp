#include "LibraryStore.h"

#include "audio/AudioInput.h"
#include "audio/VideoFormat.h"
#include "platform/AtomicFile.h"
#include "platform/FileStatus.h"
#include "platform/RegularFile.h"
#include "platform/UuidText.h"

#include <QDir>

#include <algorithm>

QString LibraryStore::Failure::localizedDescription() const {
    switch (m_kind) {
    case notLibrary:
        return QStringLiteral("Выберите папку библиотеки целиком. Внутри должна быть папка "
                              "Meetings и файл library.json или записи прежнего формата.");
    case newerFormat:
        return QStringLiteral("Эта библиотека создана в более новой версии приложения.");
    }
    return {};
}

LibraryStore::LibraryStore(const QString &root)
    : m_root(QDir::cleanPath(root)) {}

QString LibraryStore::meetingFolder(const QUuid &id) const {
    return meetingPlace(id).path();
}

BeneathPath LibraryStore::meetingPlace(const QUuid &id) const {
    return BeneathPath(m_root, meetingsFolder + u'/' + UuidText::text(id));
}

QString LibraryStore::file(const QString &name, const Meeting &meeting) const {
    return place(name, meeting).path();
}

BeneathPath LibraryStore::place(const QString &name, const Meeting &meeting) const {
    return meetingPlace(meeting.id).child(name);
}

bool LibraryStore::isSafeFileName(const QString &name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool LibraryStore::itemExists(const QString &path) {
    return FileStatus::exists(path);
}

std::optional<QString> LibraryStore::readableMedia(const QString &name,
                                                   const Meeting &meeting) const {
    if (!isSafeFileName(name))
        return std::nullopt;
    const QString path = file(name, meeting);
    try {
        if (FileStatus::kind(path) != FileStatus::Kind::regular)
            return std::nullopt;
    } catch (const SystemError &) {
        return std::nullopt;
    }
    if (!FileStatus::isReadable(path))
        return std::nullopt;
    return path;
}

std::optional<QString> LibraryStore::typedMedia(const std::optional<QString> &name,
                                                const Meeting &meeting,
                                                bool (*accepts)(const QString &extension)) const {
    if (!name)
        return std::nullopt;
    const auto path = readableMedia(*name, meeting);
    if (!path || !accepts(MeetingImport::pathExtension(*path).toLower()))
        return std::nullopt;
    return path;
}

std::optional<QString> LibraryStore::recordingAudio(const Meeting &meeting) const {
    return typedMedia(meeting.audioFile, meeting, [](const QString &extension) {
        return AudioInput::fromRawValue(extension).has_value();
    });
}

std::optional<QString> LibraryStore::videoFile(const Meeting &meeting) const {
    return typedMedia(meeting.videoFile, meeting, [](const QString &extension) {
        return VideoFormat::fromRawValue(extension).has_value();
    });
}

std::optional<QString> LibraryStore::systemAudio(const Meeting &meeting) const {
    if (!meeting.onlineAudio)
        return std::nullopt;
    return readableMedia(Meeting::systemAudioFile, meeting);
}

std::optional<QString> LibraryStore::primaryPlaybackSource(const Meeting &meeting) const {
    if (auto audio = recordingAudio(meeting))
        return audio;
    return videoFile(meeting);
}

LibraryStore::Contents LibraryStore::load(bool allowEmptyLegacy) const {
    const QString meetings = m_root + u'/' + meetingsFolder;
    const auto meetingsKind = FileStatus::kindIfExists(meetings);
    if (meetingsKind != FileStatus::Kind::directory)
        throw Failure(Failure::notLibrary);
    const QList<FileStatus::Entry> entries = FileStatus::list(meetings, true);

    Contents contents;
    const QString catalogPath = m_root + u'/' + catalogFile;
    if (const auto catalogKind = FileStatus::kindIfExists(catalogPath)) {
        if (*catalogKind != FileStatus::Kind::regular)
            throw Failure(Failure::notLibrary);
        contents.catalog = LibraryCatalog::decode(
            RegularFile::read(catalogPath, RegularFile::jsonLimit, RegularFile::Links::refuse));
        if (contents.catalog.formatVersion && *contents.catalog.formatVersion != 1)
            throw Failure(Failure::newerFormat);
    } else if (!allowEmptyLegacy) {
        // The earlier layout had no catalog: one meeting folder with a readable description
        // shows that this is a library.
        const bool found = std::any_of(entries.cbegin(), entries.cend(), [&](const auto &entry) {
            return UuidText::parse(entry.name) &&
                   FileStatus::isReadable(meetings + u'/' + entry.name + u'/' + meetingFile);
        });
        if (!found)
            throw Failure(Failure::notLibrary);
    }

    const QSet<QUuid> groups = contents.catalog.groupIDs();
    for (const FileStatus::Entry &entry : entries) {
        const auto id = UuidText::parse(entry.name);
        if (!id)
            continue;
        // Paths are built from the upper-case text, so a folder named otherwise cannot be used.
        if (entry.name != UuidText::text(*id) || entry.kind != FileStatus::Kind::directory) {
            ++contents.damagedCount;
            continue;
        }
        try {
            // A link, a FIFO, a device or an oversized file in its place is a damaged entry.
            Meeting meeting = Meeting::decode(
                RegularFile::read(meetingFolder(*id) + u'/' + meetingFile, RegularFile::jsonLimit,
                                  RegularFile::Links::refuse));
            const bool namesSafe = (!meeting.audioFile || isSafeFileName(*meeting.audioFile)) &&
                                   (!meeting.videoFile || isSafeFileName(*meeting.videoFile));
            if (meeting.id != *id || !namesSafe) {
                ++contents.damagedCount;
                continue;
            }
            if (readableMedia(Meeting::transcriptFile, meeting)) {
                meeting.transcriptionPending.reset();
            } else {
                const bool audioUsable =
                    recordingAudio(meeting) ||
                    (meeting.onlineAudio && readableMedia(Meeting::systemAudioFile, meeting));
                if (meeting.transcriptionPending != true || !audioUsable) {
                    ++contents.damagedCount;
                    continue;
                }
            }
            contents.meetings.append(meeting.resolvingGroup(groups));
        } catch (const std::exception &) {
            ++contents.damagedCount;
        }
    }
    return contents;
}

void LibraryStore::save(const LibraryCatalog &catalog) const {
    const LibraryCatalog stored{1, catalog.groups, catalog.retention};
    AtomicFile::write(BeneathPath(m_root, catalogFile), stored.encoded());
}

void LibraryStore::save(const Meeting &meeting) const {
    AtomicFile::write(place(meetingFile, meeting), meeting.encoded());
}
