// The transcript text: the recognizer's output lines of one track (ConversationSegment), the
// merged conversation they make, and the stored "transcript.txt" as the meeting page reads it
// (SpeakerTranscript).
#include "FuzzSupport.h"

#include "audio/ConversationSegment.h"
#include "audio/SpeakerTranscript.h"
#include "audio/TranscriptSyntax.h"

#include <cmath>

using AudioExtraction::ConversationSegment;
using AudioExtraction::SpeakerTrack;

namespace {

// The stored transcript as the meeting page shows and edits it.
void checkSpeakerTranscript(const QString &text, quint8 choice) {
    const SpeakerTranscript transcript(text);
    // Without names or assignments, rendering must give back the stored text unchanged.
    FUZZ_CHECK(transcript.render({}, {}) == text);
    // Empty text still counts as one line.
    FUZZ_CHECK(transcript.lineCount() == text.count(u'\n') + 1);

    // Number 0 has a name too, although the assignments below use only 1 to 4.
    SpeakerTranscript::Names names{{1, QStringLiteral("Анна")}, {0, QStringLiteral("Все")}};
    SpeakerTranscript::Assignments assignments;
    for (qint64 line = 0; line < transcript.lineCount(); ++line) {
        const auto utterance = transcript.utterance(line, {});
        if (utterance && (line + choice) % 3 == 0)
            assignments.insert(line, 1 + (line + choice) % 4);
    }
    const QString rendered = transcript.render(names, assignments);
    // Labels are replaced in place; lines never appear or go.
    FUZZ_CHECK(rendered.count(u'\n') == text.count(u'\n'));
    const QSet<SpeakerTranscript::AudioTrack> playable{SpeakerTranscript::AudioTrack::primary,
                                                       SpeakerTranscript::AudioTrack::system};
    const bool separate = choice & 1;
    // Whatever the interactive form adds, its plain text must match the rendering.
    FUZZ_CHECK(transcript.interactiveText(names, assignments, choice & 2, separate, playable)
                   .toPlainText() == rendered);

    const QList<qint64> speakers = transcript.speakerNumbers(assignments, names);
    for (const qint64 speaker : transcript.detectedSpeakers())
        FUZZ_CHECK(speaker >= 1 && speakers.contains(speaker));
    for (qint64 line = 0; line < transcript.lineCount(); ++line) {
        if (const auto utterance = transcript.utterance(line, assignments)) {
            FUZZ_CHECK(utterance->line == line);
            // An assignment wins; without one the line keeps its original speaker.
            FUZZ_CHECK(utterance->currentSpeaker ==
                       assignments.value(line, utterance->originalSpeaker));
        }
        if (const auto cue = transcript.playbackCue(line, separate)) {
            FUZZ_CHECK(cue->timestamp.startsWith(u'[') && cue->timestamp.endsWith(u']'));
            FUZZ_CHECK(cue->start >= 0);
            FUZZ_CHECK(!cue->nextStart || *cue->nextStart > cue->start);
        }
    }
    // Valid lines run from 0 to lineCount() - 1; both neighbours must give nothing.
    FUZZ_CHECK(!transcript.utterance(-1, {}) && !transcript.utterance(transcript.lineCount(), {}));
}

// One track's recognizer output through the two-track merge, and the merged text read back.
void checkConversation(const QString &text, quint8 choice) {
    // Bit 0 picks the speaker and the other seven bits a quarter-second value from 0 to 31.75:
    // choice 9 gives system and 1.0.
    const SpeakerTrack track{
        QString(), choice & 1 ? SpeakerTrack::Speaker::system : SpeakerTrack::Speaker::microphone,
        double(choice >> 1) * 0.25};
    QList<ConversationSegment> segments;
    // Lines that fromLine() does not accept are dropped, so later counts compare with the
    // segments, not with the input lines.
    for (const QStringView line : TranscriptSyntax::nonEmptyLines(text)) {
        if (auto segment = ConversationSegment::fromLine(line, track, 0))
            segments.append(std::move(*segment));
    }
    if (segments.isEmpty())
        return;
    const QString merged = ConversationSegment::merge(segments);
    FUZZ_CHECK(merged.endsWith(u'\n'));
    // The final newline goes first, so that the split sees only the blank lines between blocks.
    const QStringList blocks = merged.chopped(1).split(QStringLiteral("\n\n"));
    FUZZ_CHECK(blocks.size() == segments.size());

    // The merge keeps the order of equal times; compare each block with its segment.
    QList<ConversationSegment> ordered = segments;
    // NaN compares false with everything, which would break the ordering std::stable_sort needs;
    // here NaN times equal each other and come after all numbers.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
        if (std::isnan(a.time) || std::isnan(b.time))
            return !std::isnan(a.time) && std::isnan(b.time);
        return a.time < b.time;
    });
    const SpeakerTranscript reread(merged);
    // A zero third field, so that reading a merged block back adds no shift to its time.
    const SpeakerTrack plain{QString(), SpeakerTrack::Speaker::microphone, 0};
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const ConversationSegment &segment = ordered[i];
        FUZZ_CHECK(!segment.text.contains(u'\n'));
        FUZZ_CHECK(blocks[i].startsWith(ConversationSegment::timestamp(segment.time) + u' ' +
                                        segment.label + QStringLiteral(": ")));
        const auto again = ConversationSegment::fromLine(blocks[i], plain, 0);
        FUZZ_CHECK(again.has_value());
        // The time read back has whole seconds, so 12.75 is expected as 12. Negative, NaN and very
        // large times become -1, which skips the comparison.
        const double whole =
            segment.time >= 0 && segment.time < 1e15 ? std::floor(segment.time) : -1;
        if (whole >= 0)
            FUZZ_CHECK(again->time == whole);
        // fromLine() takes all that follows the timestamp as text, so the label is expected in it.
        FUZZ_CHECK(again->text == TranscriptSyntax::trimBlanksAndTabs(
                                      QString(segment.label + QStringLiteral(": ") + segment.text))
                                      .toString());

        // The page reads the label and, for the remote side, the speaker back.
        const qint64 line = 2 * i;
        const auto utterance = reread.utterance(line, {});
        // A block with the microphone label must not read as an utterance; any other label must.
        FUZZ_CHECK(utterance.has_value() ==
                   (segment.label != SpeakerTrack::rawValue(SpeakerTrack::Speaker::microphone)));
        if (utterance) {
            FUZZ_CHECK(SpeakerTranscript::label(utterance->originalSpeaker) == segment.label);
            FUZZ_CHECK(utterance->text ==
                       TranscriptSyntax::trimBlanksAndTabs(segment.text).toString());
            FUZZ_CHECK(utterance->timestamp == ConversationSegment::timestamp(segment.time));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz::Input input(data, size);
    const quint8 choice = input.byte();
    const QString text = QString::fromUtf8(input.rest());
    // Both checks get the same text and choice byte, so its bits mean different things in each.
    checkSpeakerTranscript(text, choice);
    checkConversation(text, choice);
    return 0;
}
