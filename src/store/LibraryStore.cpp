#include "LibraryStore.h"

#include "audio/AudioInput.h"
#include "audio/VideoFormat.h"
#include "audio/WavHeader.h"
#include "platform/AtomicFile.h"
#include "platform/BackgroundThreads.h"
#include "platform/FileStatus.h"
#include "platform/RegularFile.h"
#include "platform/UuidText.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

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
    // A missing file is common (a recording without video) and no failure.
    try {
        if (FileStatus::kindIfExists(path) != FileStatus::Kind::regular)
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

namespace {

// The shortest WAV file: "RIFF" and "WAVE", a PCM "fmt " chunk and the head of the "data" chunk.
// It is what a recording writes before its first sample.
constexpr qint64 shortestWavFile = 44;

// A track that holds no sound for sure: an empty file, or a WAV file with nothing after its
// header. Any other file is taken as it is (its header may not be up to date yet, as after a
// crash, while the samples are there).
bool holdsNoSound(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.size() == 0 ||
           (file.size() <= shortestWavFile && WavHeader::hasAudioFrames(file).has_value());
}

} // namespace

bool LibraryStore::hasRecordedSound(const Meeting &meeting) const {
    for (const std::optional<QString> &track : {recordingAudio(meeting), systemAudio(meeting)})
        if (track && !holdsNoSound(*track))
            return true;
    return false;
}

namespace {

// What loading made of one entry of "Meetings".
struct EntryOutcome {
    bool damaged = false;
    std::optional<Meeting> meeting;
};

// open() that refuses a symbolic link anywhere below `folder` (openat2 where the kernel has it,
// else a link as the last component only; the entry was a folder when listed).
int openBeneath(int folder, const char *relative) {
    static std::atomic<bool> unsupported{false};
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (!unsupported.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = flags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, folder, relative, &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS)
            return int(fd);
        unsupported.store(true, std::memory_order_relaxed);
    }
    return ::openat(folder, relative, flags);
}

// A meeting's description, with four system calls: its kind and size (a link, a FIFO, a device
// or an oversized file in its place is refused before it is opened), the open, one read and the
// close. None when it cannot be read.
std::optional<QByteArray> readDescription(int folder, const QByteArray &relative) {
    struct stat st;
    if (::fstatat(folder, relative.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size > RegularFile::jsonLimit)
        return std::nullopt;
    const int fd = openBeneath(folder, relative.constData());
    if (fd < 0)
        return std::nullopt;
    // One byte more than it held: a file that grew since is read on to its end.
    QByteArray data(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        const ssize_t got = ::read(fd, data.data() + size, size_t(data.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::close(fd);
            if (got < 0)
                return std::nullopt;
            break;
        }
        size += got;
        if (size < data.size()) {
            ::close(fd);
            break;
        }
        if (data.size() > RegularFile::jsonLimit) {
            ::close(fd);
            return std::nullopt;
        }
        data.resize(data.size() * 2);
    }
    data.truncate(size);
    return data;
}

// The readable-file test of a transcript, in one system call for a file of this user: a
// regular file, no link, that the user may read.
bool isReadableFile(int folder, const QByteArray &relative) {
    struct stat st;
    if (::fstatat(folder, relative.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    // As access() answers: the superuser reads anything, the owner by the owner's bits; for
    // anyone else the system decides.
    static const uid_t user = ::getuid();
    if (user == 0)
        return true;
    if (st.st_uid == user)
        return st.st_mode & S_IRUSR;
    return ::faccessat(folder, relative.constData(), R_OK, 0) == 0;
}

} // namespace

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

    // Every meeting is read relative to "Meetings" opened once, so no path is walked again.
    const int folder = ::open(QFile::encodeName(meetings).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        throw SystemError(errno, meetings);
    const QSet<QUuid> groups = contents.catalog.groupIDs();
    const QByteArray descriptionName = '/' + QFile::encodeName(meetingFile);
    const QByteArray transcriptName = '/' + QFile::encodeName(Meeting::transcriptFile);
    const auto readEntry = [&](const FileStatus::Entry &entry) -> EntryOutcome {
        const auto id = UuidText::parse(entry.name);
        if (!id)
            return {};
        // Paths are built from the upper-case text, so a folder named otherwise cannot be used.
        if (entry.name != UuidText::text(*id) || entry.kind != FileStatus::Kind::directory)
            return {true, std::nullopt};
        const QByteArray name = QFile::encodeName(entry.name);
        const std::optional<QByteArray> description =
            readDescription(folder, name + descriptionName);
        if (!description)
            return {true, std::nullopt};
        try {
            Meeting meeting = Meeting::decode(*description);
            const bool namesSafe = (!meeting.audioFile || isSafeFileName(*meeting.audioFile)) &&
                                   (!meeting.videoFile || isSafeFileName(*meeting.videoFile));
            if (meeting.id != *id || !namesSafe)
                return {true, std::nullopt};
            if (isReadableFile(folder, name + transcriptName)) {
                meeting.transcriptionPending.reset();
            } else {
                // A recording that never got a sample is no recording waiting to be
                // transcribed (a start cut short by a crash leaves one).
                if (meeting.transcriptionPending != true || !hasRecordedSound(meeting))
                    return {true, std::nullopt};
            }
            return {false, meeting.resolvingGroup(groups)};
        } catch (const std::exception &) {
            return {true, std::nullopt};
        }
    };

    // Read in turn-sized parts on threads below the window's priority that leave a processor
    // over, then put together in listing order.
    std::vector<EntryOutcome> outcomes(size_t(entries.size()));
    constexpr qsizetype part = 256;
    std::atomic<qsizetype> nextPart{0};
    const auto work = [&] {
        for (;;) {
            const qsizetype first = nextPart.fetch_add(part);
            if (first >= entries.size())
                return;
            for (qsizetype i = first; i < std::min(first + part, entries.size()); ++i)
                outcomes[size_t(i)] = readEntry(entries[i]);
        }
    };
    const qsizetype parts = (entries.size() + part - 1) / part;
    BackgroundThreads::runOnThreads(
        int(std::min<qsizetype>(parts, BackgroundThreads::workerLimit())), work);
    ::close(folder);

    contents.meetings.reserve(entries.size());
    for (EntryOutcome &outcome : outcomes) {
        if (outcome.damaged)
            ++contents.damagedCount;
        else if (outcome.meeting)
            contents.meetings.append(std::move(*outcome.meeting));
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
