/*
 * Parses a transcript once into a table of lines and answers later questions from it. The
 * constructor records where each line starts and, if present, its time, the extent of its label
 * and its speaker number; the text stays in m_source, and the other methods slice it by these
 * offsets. A line's index identifies it in assignments, cues and links. Speaker 0 is the general
 * remote label, numbers from 1 are separate speakers, and a negative number or time is read as
 * none. Names and assignments are applied only while output is built, so the parsed state stays as
 * it was.
 */
#include "SpeakerTranscript.h"

#include "TranscriptSyntax.h"

#include <QHash>

#include <algorithm>
#include <limits>

using namespace TranscriptSyntax;

namespace {

const QString remoteLabel = QStringLiteral("Собеседники");
const QString speakerPrefix = QStringLiteral("Спикер ");

// "[" hours ":" minutes ":" seconds "]" at the start of the line, `close` being its "]": the
// seconds.
std::optional<double> readTimestamp(QStringView line, qsizetype close) {
    // "[01:02:03]" has its "]" at 9, which leaves the 8 characters "01:02:03" and ends as 3723.0.
    const QStringView inside = line.sliced(1, close - 1);
    // Plain digits and two colons, the usual case, are read in one pass; anything else goes
    // through the exact integer rules.
    qint64 fields[3] = {0, 0, 0};
    int field = 0;
    int digits = 0;
    bool plain = true;
    for (const QChar c : inside) {
        const char16_t u = c.unicode();
        // The limit of 15 digits keeps a field far inside the range of qint64; a longer run is
        // left to parseInteger.
        if (u >= u'0' && u <= u'9' && digits < 15) {
            fields[field] = fields[field] * 10 + (u - u'0');
            ++digits;
        } else if (u == u':' && digits > 0 && field < 2) {
            ++field;
            digits = 0;
        } else {
            plain = false;
            break;
        }
    }
    std::optional<qint64> hours;
    std::optional<qint64> minutes;
    std::optional<qint64> seconds;
    if (plain && field == 2 && digits > 0) {
        hours = fields[0];
        minutes = fields[1];
        seconds = fields[2];
    } else {
        // Exactly two colons are required here; what counts as a number between them is up to
        // parseInteger.
        const qsizetype first = inside.indexOf(u':');
        if (first < 0)
            return std::nullopt;
        const qsizetype second = inside.indexOf(u':', first + 1);
        if (second < 0 || inside.indexOf(u':', second + 1) >= 0)
            return std::nullopt;
        hours = parseInteger(inside.first(first));
        minutes = parseInteger(inside.sliced(first + 1, second - first - 1));
        seconds = parseInteger(inside.sliced(second + 1));
    }
    // Hours have no upper limit, but minutes and seconds stop at 59, so "[0:60:00]" is no time
    // stamp.
    if (!hours || !minutes || !seconds || *hours < 0 || *minutes < 0 || *minutes > 59 ||
        *seconds < 0 || *seconds > 59)
        return std::nullopt;
    // Hours become a double before the multiplication, so a huge count cannot overflow an integer.
    return double(*hours) * 3600.0 + double(*minutes * 60 + *seconds);
}

// Positions count from the start of the line, not of the text. An empty `speaker` means that there
// is text before a colon but it is no speaker label.
struct Label {
    qsizetype start;
    qsizetype length;
    std::optional<qint64> speaker;
};

// "[…] " label ":", `close` being the "]" — the label is read whatever the brackets hold.
std::optional<Label> readLabel(QStringView line, qsizetype close) {
    if (close + 1 >= line.size() || line[close + 1] != u' ' || !isWholeCharacter(line, close + 1))
        return std::nullopt;
    const qsizetype start = close + 2;
    // In "[00:00:05] Спикер 2: привет" the bracket closes at 9, so the label starts at 11, its
    // colon is at 19 and its length is 8.
    const qsizetype colon = indexOfWhole(line, u':', start);
    if (colon < 0)
        return std::nullopt;
    const QStringView label = line.sliced(start, colon - start);
    if (label == remoteLabel)
        return Label{start, label.size(), 0};
    if (label.startsWith(speakerPrefix) &&
        isWholeCharacter(line, start + speakerPrefix.size() - 1)) {
        const auto number = parseInteger(label.sliced(speakerPrefix.size()));
        // Refusing numbers below 1 keeps 0 for the remote label alone: "Спикер 0" is not taken as
        // a speaker.
        if (number && *number >= 1)
            return Label{start, label.size(), number};
    }
    return Label{start, label.size(), std::nullopt};
}

// Display labels by speaker number: the given name, else the label; each made once per text.
class Labels {
public:
    explicit Labels(const SpeakerTranscript::Names &names)
        : m_names(names) {}

    // The reference points into m_made, and inserting another speaker may move the entries, so a
    // caller has to use it before the next call.
    const QString &operator()(qint64 speaker) {
        auto found = m_made.find(speaker);
        if (found == m_made.end()) {
            const auto name = m_names.constFind(speaker);
            found = m_made.insert(
                speaker, name != m_names.cend() ? *name : SpeakerTranscript::label(speaker));
        }
        return *found;
    }

private:
    const SpeakerTranscript::Names &m_names;
    QHash<qint64, QString> m_made;
};

// The "\n" in `text`. Plain loops the compiler makes wide, unlike QStringView::count(): each
// counts a block into a 16-bit total, so that sixteen characters are compared at a time.
qsizetype countLineBreaks(QStringView text) {
    const char16_t *units = text.utf16();
    qsizetype left = text.size();
    qsizetype total = 0;
    while (left > 0) {
        // At most 65535 characters go into a block, so the 16-bit count cannot overflow even if
        // each one is a line break. A text of 100000 is taken as 65535 and 34465.
        const qsizetype block = std::min<qsizetype>(left, std::numeric_limits<quint16>::max());
        quint16 count = 0;
        for (qsizetype i = 0; i < block; ++i)
            count += units[i] == u'\n';
        total += count;
        units += block;
        left -= block;
    }
    return total;
}

QString linkTo(const QString &scheme, qint64 line) {
    return scheme + QStringLiteral("://utterance/") + QString::number(line);
}

} // namespace

SpeakerTranscript::SpeakerTranscript(const QString &text)
    : m_source(text) {
    const QStringView all(m_source);
    // This count has to match the rounds of the loop below, because `next` walks the array without
    // a bounds check. An empty text still gives one line, and a trailing line break adds an empty
    // one.
    m_lines.resize(countLineBreaks(all) + 1);
    Line *next = m_lines.data(); // one line per "\n" and one after the last
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = all.indexOf(u'\n', start);
        Line &line = *next++;
        line.start = start;
        // A line too long for qint32 keeps its text but gets no time stamp or label, since those
        // offsets are stored in that type.
        const QStringView value = all.sliced(start, (end < 0 ? all.size() : end) - start);
        // The time stamp and the label both follow the first whole "[…]" of the line.
        const qsizetype close = !value.isEmpty() && value[0] == u'[' &&
                                        value.size() <= std::numeric_limits<qint32>::max() &&
                                        isWholeCharacter(value, 0)
                                    ? indexOfWhole(value, u']', 1)
                                    : -1;
        if (close >= 0) {
            if (const auto seconds = readTimestamp(value, close)) {
                line.startSeconds = *seconds;
                line.timestampLength = qint32(close + 1);
            }
            // Does not depend on the time stamp: "[x] Спикер 2: да" has a speaker but no time. A
            // label that names no speaker leaves the line unlabelled.
            if (auto label = readLabel(value, close); label && label->speaker) {
                line.speakerNumber = *label->speaker;
                line.labelStart = qint32(label->start);
                line.labelLength = qint32(label->length);
                m_hasSpeakers = true;
                // The general label 0 sets m_hasSpeakers but is not listed as a detected speaker.
                if (*label->speaker >= 1)
                    m_detectedSpeakers.insert(*label->speaker);
            }
        }
        if (end < 0)
            break;
        start = end + 1;
    }
}

QString SpeakerTranscript::label(qint64 speaker) {
    if (speaker == 0)
        return remoteLabel;
    return speakerPrefix + QString::number(speaker);
}

QStringView SpeakerTranscript::lineText(qsizetype index) const {
    const qsizetype start = m_lines[index].start;
    const qsizetype end =
        index + 1 < m_lines.size() ? m_lines[index + 1].start - 1 : m_source.size();
    return QStringView(m_source).sliced(start, end - start);
}

SpeakerTranscript::AudioTrack SpeakerTranscript::trackOf(const Line &line,
                                                         bool separateTracks) const {
    return separateTracks && line.speakerNumber >= 0 ? AudioTrack::system : AudioTrack::primary;
}

// Merges the speakers found in the text with those that appear only in an assignment or a name: 1
// and 3 detected, 3 assigned and 2 named give 1, 2, 3. Speaker 0 is left out.
QList<qint64> SpeakerTranscript::speakerNumbers(const Assignments &assignments,
                                                const Names &names) const {
    QList<qint64> numbers(m_detectedSpeakers.cbegin(), m_detectedSpeakers.cend());
    for (qint64 speaker : assignments)
        if (speaker > 0)
            numbers.append(speaker);
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.key() > 0)
            numbers.append(it.key());
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::optional<SpeakerTranscript::Utterance>
SpeakerTranscript::utterance(qint64 index, const Assignments &assignments) const {
    if (index < 0 || index >= m_lines.size() || m_lines[index].speakerNumber < 0)
        return std::nullopt;
    const Line &line = m_lines[index];
    const QStringView value = lineText(index);
    Utterance result;
    result.line = index;
    result.originalSpeaker = line.speakerNumber;
    result.currentSpeaker = assignments.value(index, line.speakerNumber);
    result.timestamp = trimBlanksAndTabs(value.first(line.labelStart)).toString();
    // The added 1 skips the colon after the label. With a label at 11 of length 8, the text begins
    // at 20.
    result.text =
        trimBlanksAndTabs(value.sliced(line.labelStart + line.labelLength + 1)).toString();
    return result;
}

std::optional<SpeakerTranscript::PlaybackCue>
SpeakerTranscript::playbackCue(qint64 index, bool separateTracks) const {
    if (index < 0 || index >= m_lines.size() || m_lines[index].startSeconds < 0)
        return std::nullopt;
    const Line &line = m_lines[index];
    PlaybackCue cue;
    cue.track = trackOf(line, separateTracks);
    cue.timestamp = lineText(index).first(line.timestampLength).toString();
    cue.start = line.startSeconds;
    for (qsizetype i = index + 1; i < m_lines.size(); ++i) {
        const Line &next = m_lines[i];
        // With separate tracks, only lines of the same kind, labelled or not, share an audio file,
        // so a line of the other kind cannot end this cue.
        if (separateTracks && (next.speakerNumber >= 0) != (line.speakerNumber >= 0))
            continue;
        // Only a strictly later time ends the cue: after a line at 5 s, another at 5 s is passed
        // over and one at 8 s becomes nextStart. If none follows, nextStart is left unset.
        if (next.startSeconds >= 0 && next.startSeconds > cue.start) {
            cue.nextStart = next.startSeconds;
            break;
        }
    }
    return cue;
}

QString SpeakerTranscript::render(const Names &names, const Assignments &assignments) const {
    if (names.isEmpty() && assignments.isEmpty())
        return m_source;
    // The source with each speaker label replaced: the text between labels is copied in one go.
    const QStringView source(m_source);
    QString text;
    // An eighth more than the source leaves room for names longer than the labels, which saves
    // most reallocations.
    text.reserve(m_source.size() + m_source.size() / 8);
    Labels labels(names);
    qsizetype copied = 0;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        if (line.speakerNumber < 0)
            continue;
        const qsizetype labelStart = line.start + line.labelStart;
        // `copied` is the end of the last replaced label. Lines are visited in text order, so it
        // never passes the next label's start.
        text += source.sliced(copied, labelStart - copied);
        text += labels(assignments.value(i, line.speakerNumber));
        copied = labelStart + line.labelLength;
    }
    text += source.sliced(copied);
    return text;
}

// Builds the same text as render, cut into pieces so that time stamps and labels can carry links.
// `position` is how much of the line has been output already.
LinkedText SpeakerTranscript::interactiveText(const Names &names, const Assignments &assignments,
                                              bool canCorrect, bool separateTracks,
                                              const QSet<AudioTrack> &playableTracks) const {
    LinkedText text;
    Labels labels(names);
    const QString playScheme = playbackLinkScheme();
    const QString correctionScheme = correctionLinkScheme();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        const QStringView value = lineText(i);
        if (i > 0)
            text.append(QStringLiteral("\n"));
        qsizetype position = 0;
        // When the line's track cannot be played, `position` stays 0 and the time stamp goes out
        // as plain text with the piece that follows it.
        if (line.startSeconds >= 0 && playableTracks.contains(trackOf(line, separateTracks))) {
            text.append(value.first(line.timestampLength), linkTo(playScheme, i));
            position = line.timestampLength;
        }
        if (line.speakerNumber >= 0) {
            // A time stamp always ends before the label, so the position never passes it.
            text.append(value.sliced(position, line.labelStart - position));
            // The link carries the line's index rather than the speaker, so a correction can apply
            // to this line alone.
            text.append(labels(assignments.value(i, line.speakerNumber)),
                        canCorrect ? linkTo(correctionScheme, i) : QString());
            position = line.labelStart + line.labelLength;
        }
        // Outputs what is left: the colon and text after a label, or the whole line if it had
        // neither link nor label.
        text.append(value.sliced(position));
    }
    return text;
}
