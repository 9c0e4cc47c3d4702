/*
 * Builds the sheets that carry data and derives the text by which a sheet is identified. Each
 * factory here fills exactly the payload its kind needs, and id() relies on that: it dereferences
 * the optionals by kind without testing them.
 */
#include "LibrarySheet.h"

#include "platform/UuidText.h"

LibrarySheet LibrarySheet::importMedia(const MeetingImport &request) {
    LibrarySheet sheet(Kind::importMedia);
    sheet.m_request = request;
    return sheet;
}

LibrarySheet LibrarySheet::renameGroup(const MeetingGroup &group) {
    LibrarySheet sheet(Kind::renameGroup);
    sheet.m_group = group;
    return sheet;
}

LibrarySheet LibrarySheet::renameMeeting(const Meeting &meeting) {
    LibrarySheet sheet(Kind::renameMeeting);
    sheet.m_meeting = meeting;
    return sheet;
}

LibrarySheet LibrarySheet::nameSpeakers(const Meeting &meeting, const QList<qint64> &speakers) {
    LibrarySheet sheet(Kind::nameSpeakers);
    sheet.m_meeting = meeting;
    sheet.m_speakers = speakers;
    return sheet;
}

// The utterance is needed beside the meeting, since its line becomes part of the id.
LibrarySheet LibrarySheet::correctSpeaker(const Meeting &meeting,
                                          const SpeakerTranscript::Utterance &utterance,
                                          const QList<qint64> &speakers) {
    LibrarySheet sheet(Kind::correctSpeaker);
    sheet.m_meeting = meeting;
    sheet.m_utterance = utterance;
    sheet.m_speakers = speakers;
    return sheet;
}

// Built from the kind and the ids of its payload, not from titles or speakers: two rename sheets
// for one meeting have equal ids even when the meeting's title differs between them.
QString LibrarySheet::id() const {
    switch (m_kind) {
    case Kind::importMedia:
        return UuidText::text(m_request->id);
    case Kind::renameGroup:
        return QStringLiteral("rename-group-") + UuidText::text(m_group->id);
    case Kind::renameMeeting:
        return QStringLiteral("rename-meeting-") + UuidText::text(m_meeting->id);
    case Kind::nameSpeakers:
        return QStringLiteral("speaker-names-") + UuidText::text(m_meeting->id);
    case Kind::correctSpeaker:
        return QStringLiteral("speaker-correction-") + UuidText::text(m_meeting->id) + u'-' +
               QString::number(m_utterance->line);
    // From here on the kinds carry no payload, so a fixed text is enough.
    case Kind::addGroup:
        return QStringLiteral("group");
    case Kind::extractAudio:
        return QStringLiteral("extraction");
    case Kind::recordMicrophone:
        return QStringLiteral("microphone");
    case Kind::analysisTemplates:
        return QStringLiteral("analysis-templates");
    }
    // Reached only by a kind without a case above; a new kind needs its own, or its sheets would
    // all share the empty id.
    return {};
}
