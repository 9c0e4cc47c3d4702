#pragma once

#include "LibraryCatalog.h"
#include "Meeting.h"
#include "MeetingImport.h"
#include "platform/BeneathPath.h"
#include "platform/Date.h"
#include "platform/LocalizedError.h"
#include "platform/ScratchFolder.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One library folder. Every file operation on a library goes through it. It keeps no cache and
// takes no lock: each call reads or writes the files anew, synchronously, on the caller's thread,
// and reports failure by throwing (LibraryStore::Failure, or the platform's SystemError and
// JsonDecodingError unchanged). Paths are absolute local paths.
//
// Layout: "library.json" (the catalog) and "Meetings" with one folder per meeting, named by the
// meeting's id in upper-case UUID text.
class LibraryStore {
public:
    class Failure : public LocalizedError {
    public:
        enum Kind { notLibrary, newerFormat };

        Failure(Kind kind)
            : m_kind(kind) {}

        Kind kind() const { return m_kind; }
        QString localizedDescription() const override;

        friend bool operator==(const Failure &a, const Failure &b) { return a.m_kind == b.m_kind; }
        friend size_t qHash(const Failure &failure, size_t seed = 0) {
            return qHash(int(failure.m_kind), seed);
        }

    private:
        Kind m_kind;
    };

    // What load() found.
    struct Contents {
        LibraryCatalog catalog;
        // In the order the file system lists the meeting folders.
        QList<Meeting> meetings;
        // Meeting folders that were skipped because something in them is broken.
        int damagedCount = 0;
    };

    // The default library's folder in the user's Documents.
    static inline const QString defaultFolderName = QStringLiteral("TessalyLibrary");
    static inline const QString catalogFile = QStringLiteral("library.json");
    static inline const QString meetingsFolder = QStringLiteral("Meetings");
    static inline const QString meetingFile = QStringLiteral("meeting.json");

    // Touches no file.
    explicit LibraryStore(const QString &root);

    QString root() const { return m_root; }

    // Documents (created with 0700 when missing) + "TessalyLibrary".
    static QString documentsURL();
    // Where earlier versions kept the library: the user's data folder + "com.corvane.quillet".
    // Nothing is created.
    static QString legacyURL();
    // Makes sure a library exists at `target`, building it (and copying `legacy` into it, when
    // that is an earlier library) in a hidden staging folder beside it when the target is
    // missing or an empty folder. A target with anything in it is returned as it is.
    static LibraryStore prepareDefault(const QString &target, const std::optional<QString> &legacy);

    // Validates and reads the whole library. `allowEmptyLegacy` lets a folder without
    // "library.json" and without any meeting open as an empty library. Writes nothing.
    Contents load(bool allowEmptyLegacy) const;
    // Removes the scratch folders that work on this library left behind when it ended without
    // cleaning up (a crash, a kill). Every scratch folder of a library's work (imports,
    // transcriptions) is made in its root, so only the root is looked at, and only folders that
    // prove to be abandoned scratch folders go (ScratchFolder::removeAbandoned). Never fails.
    void removeAbandonedWork() const;
    // Writes "library.json" (always with formatVersion 1).
    void save(const LibraryCatalog &catalog) const;
    // Writes the meeting's "meeting.json"; its folder must exist.
    void save(const Meeting &meeting) const;

    // Creates and saves the folder of a recording about to start.
    Meeting prepareRecording(const QString &title, const QUuid &groupID, const Date &startedAt,
                             bool includeSystemAudio) const;
    // Removes a prepared recording's folder; never fails.
    void discardUnstartedRecording(const Meeting &meeting) const;
    // What an import keeps of its media, by the request's retention settings: the file names
    // the meeting records, the name the source is copied to (when it is kept) and whether an MP3
    // of a video's sound is made.
    struct KeptMedia {
        std::optional<QString> videoFile;
        std::optional<QString> audioFile;
        std::optional<QString> copy;
        bool extractMP3 = false;
    };
    static KeptMedia keptMedia(const MeetingImport &request);
    // An import is assembled in a scratch folder beside "Meetings" (same volume, hidden) and
    // moved in whole at the end, so the library never shows half an import. The scratch folder
    // goes with its owner, on every path out.
    ScratchFolder importScratch() const;
    // Creates the meeting's folder (0700) inside the scratch folder, for the kept media and
    // the transcript.
    BeneathPath prepareImport(const ScratchFolder &scratch, const MeetingImport &request) const;
    // Writes the imported meeting's description into `folder` and moves the folder into
    // "Meetings"; fails when a meeting folder of that id exists already.
    Meeting finishImport(const MeetingImport &request, const Date &addedAt,
                         const BeneathPath &folder) const;
    // Moves the meeting's folder to the Trash.
    void trashMeeting(const QUuid &id) const;

    // root/Meetings/<ID>/<name>, unchecked; the file need not exist.
    QString file(const QString &name, const Meeting &meeting) const;
    // The same file as a place below the root: every write into a meeting folder goes through
    // it, so a meeting folder (or "Meetings") swapped for a symbolic link after loading fails
    // the write with the system's error instead of leading it out of the library.
    BeneathPath place(const QString &name, const Meeting &meeting) const;
    // The media look-ups: a path only for a regular, readable file (no symbolic link) inside the
    // meeting folder whose stored name is safe; none otherwise. They never throw.
    std::optional<QString> recordingAudio(const Meeting &meeting) const;
    std::optional<QString> systemAudio(const Meeting &meeting) const;
    std::optional<QString> videoFile(const Meeting &meeting) const;

    // A stored file name that may be looked up in a meeting folder: not empty, not "." or "..",
    // no "/", "\\", ":" and no control characters.
    static bool isSafeFileName(const QString &name);

    // Whether a recording's tracks may hold sound to transcribe: recordingAudio() or
    // systemAudio() gives a file that is neither empty nor a WAV file of its header alone (what
    // a recording leaves that never got a sample). Reads the tracks' headers; never throws.
    bool hasRecordedSound(const Meeting &meeting) const;

    friend bool operator==(const LibraryStore &, const LibraryStore &) = default;

private:
    QString meetingFolder(const QUuid &id) const;
    // "Meetings/<ID>" below the root.
    BeneathPath meetingPlace(const QUuid &id) const;
    std::optional<QString> readableMedia(const QString &name, const Meeting &meeting) const;
    // readableMedia() of a stored name whose lower-cased extension `accepts` takes.
    std::optional<QString> typedMedia(const std::optional<QString> &name, const Meeting &meeting,
                                      bool (*accepts)(const QString &extension)) const;
    static bool itemExists(const QString &path);
    void initialize() const;

    QString m_root;
};
