/*
 * Parses transcript lines into segments and merges the segments into one text. fromLine() adds the
 * track's offset to each time, so merge() can compare times from different tracks directly, with
 * order deciding between equal ones.
 */
#include "ConversationSegment.h"

#include "SpeakerTranscript.h"
#include "TranscriptSyntax.h"

#include <algorithm>
#include <cmath>

namespace AudioExtraction {

using namespace TranscriptSyntax;

std::optional<ConversationSegment>
ConversationSegment::fromLine(QStringView line, const SpeakerTrack &track, int order) {
    if (line.isEmpty() || line[0] != u'[' || !isWholeCharacter(line, 0))
        return std::nullopt;
    const qsizetype close = indexOfWhole(line, u']', 1);
    if (close < 0)
        return std::nullopt;

    // Empty and non-numeric parts are left out; exactly three numbers must remain. Their values
    // are not range-tested, so the sum is taken in doubles, where it cannot overflow.
    QList<qint64> numbers;
    for (QStringView part : line.sliced(1, close - 1).split(u':', Qt::SkipEmptyParts)) {
        if (const auto number = parseInteger(part))
            numbers.append(*number);
    }
    if (numbers.size() != 3)
        return std::nullopt;

    ConversationSegment segment;
    // "[00:01:05]" with offset 2.5 gives 0 + 60 + 5 + 2.5 = 67.5.
    segment.time =
        double(numbers[0]) * 3600.0 + double(numbers[1]) * 60.0 + double(numbers[2]) + track.offset;
    segment.order = order;
    segment.label = SpeakerTrack::rawValue(track.speaker);
    QStringView text = trimBlanksAndTabs(line.sliced(close + 1));
    if (track.speaker == SpeakerTrack::Speaker::system) {
        const qsizetype tab = text.indexOf(u'\t');
        // On the system track, "2", a tab and "Hello" give label(2) and the text "Hello". If the
        // part before the tab is no number, the text stays whole.
        if (tab > 0) {
            if (const auto speaker = parseInteger(text.first(tab))) {
                text = text.sliced(tab + 1);
                // A number below 1 is still cut from the text, but the track's own label is used.
                segment.label = *speaker >= 1 ? SpeakerTranscript::label(*speaker)
                                              : SpeakerTrack::rawValue(track.speaker);
            }
        }
    }
    segment.text = text.toString();
    return segment;
}

QString ConversationSegment::timestamp(double time) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The range is tested before the cast because converting an unrepresentable double is
    // undefined. Negative, too large and NaN times all become 0; 3725.9 prints as [01:02:05].
    const qint64 s = time >= 0 && time < limit ? qint64(std::floor(time)) : 0;
    return QString::asprintf("[%02lld:%02lld:%02lld]", s / 3600, s / 60 % 60, s % 60);
}

QString ConversationSegment::merge(QList<ConversationSegment> segments) {
    // Times that are not numbers go last, so that the order stays a strict weak one.
    const auto earlier = [](const ConversationSegment &a, const ConversationSegment &b) {
        const bool aNaN = std::isnan(a.time);
        const bool bNaN = std::isnan(b.time);
        if (aNaN || bNaN) {
            // With exactly one NaN, the segment with the real time goes first; two NaNs fall
            // through to order.
            if (aNaN != bNaN)
                return bNaN;
        } else if (a.time != b.time) {
            return a.time < b.time;
        }
        return a.order < b.order;
    };
    std::stable_sort(segments.begin(), segments.end(), earlier);

    QString text;
    for (const ConversationSegment &segment : segments) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text +=
            timestamp(segment.time) + u' ' + segment.label + QStringLiteral(": ") + segment.text;
    }
    // Added even for an empty list, which therefore yields a single newline.
    text += u'\n';
    return text;
}

} // namespace AudioExtraction
