/*
 * Describes one sheet as a value: a kind plus the data that kind works on. Sheets are made through
 * the static functions, which pair the kind with its payload; readers ask kind() first and then
 * take the matching payload. The payloads are held by value, so a sheet keeps the meeting or group
 * as it was when the sheet was made.
 */
#pragma once

#include "audio/SpeakerTranscript.h"
#include "store/Meeting.h"
#include "store/MeetingGroup.h"
#include "store/MeetingImport.h"

#include <QList>
#include <QString>

#include <optional>

// The sheet shown over the library window, known to the window by `id()`.
class LibrarySheet {
public:
    // The first five carry a payload, the last four none. A new kind also needs a case in id().
    enum class Kind {
        importMedia,
        renameGroup,
        renameMeeting,
        nameSpeakers,
        correctSpeaker,
        addGroup,
        extractAudio,
        recordMicrophone,
        analysisTemplates,
    };

    static LibrarySheet importMedia(const MeetingImport &request);
    static LibrarySheet renameGroup(const MeetingGroup &group);
    static LibrarySheet renameMeeting(const Meeting &meeting);
    // `speakers`: the speaker numbers the sheet offers, made by the meeting page.
    static LibrarySheet nameSpeakers(const Meeting &meeting, const QList<qint64> &speakers);
    // `utterance` is the one to correct; its line number goes into the id.
    static LibrarySheet correctSpeaker(const Meeting &meeting,
                                       const SpeakerTranscript::Utterance &utterance,
                                       const QList<qint64> &speakers);
    static LibrarySheet addGroup() { return LibrarySheet(Kind::addGroup); }
    static LibrarySheet extractAudio() { return LibrarySheet(Kind::extractAudio); }
    static LibrarySheet recordMicrophone() { return LibrarySheet(Kind::recordMicrophone); }
    static LibrarySheet analysisTemplates() { return LibrarySheet(Kind::analysisTemplates); }

    Kind kind() const { return m_kind; }
    QString id() const;

    // The payloads; present for the kinds that carry them.
    const std::optional<MeetingImport> &request() const { return m_request; }
    const std::optional<MeetingGroup> &group() const { return m_group; }
    const std::optional<Meeting> &meeting() const { return m_meeting; }
    // Not optional like the others: empty for kinds without speakers, and also when a sheet was
    // given none.
    const QList<qint64> &speakers() const { return m_speakers; }
    const std::optional<SpeakerTranscript::Utterance> &utterance() const { return m_utterance; }

private:
    // Private, so that no caller can make a kind without the payload that id() dereferences.
    explicit LibrarySheet(Kind kind)
        : m_kind(kind) {}

    Kind m_kind;
    std::optional<MeetingImport> m_request;
    std::optional<MeetingGroup> m_group;
    std::optional<Meeting> m_meeting;
    QList<qint64> m_speakers;
    // Set for correctSpeaker only, together with m_meeting and m_speakers.
    std::optional<SpeakerTranscript::Utterance> m_utterance;
};
