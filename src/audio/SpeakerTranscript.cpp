#include "SpeakerTranscript.h"

#include "TranscriptSyntax.h"

#include <algorithm>

using namespace TranscriptSyntax;

namespace {

const QString remoteLabel = QStringLiteral("Собеседники");
const QString speakerPrefix = QStringLiteral("Спикер ");

// "[" hours ":" minutes ":" seconds "]" at the start of the line: seconds and the stamp's length.
std::optional<std::pair<double, qsizetype>> readTimestamp(QStringView line) {
    if (line.isEmpty() || line[0] != u'[' || !isWholeCharacter(line, 0))
        return std::nullopt;
    const qsizetype close = indexOfWhole(line, u']', 1);
    if (close < 0)
        return std::nullopt;
    const QStringView inside = line.sliced(1, close - 1);
    const qsizetype first = inside.indexOf(u':');
    if (first < 0)
        return std::nullopt;
    const qsizetype second = inside.indexOf(u':', first + 1);
    if (second < 0 || inside.indexOf(u':', second + 1) >= 0)
        return std::nullopt;
    const auto hours = parseInteger(inside.first(first));
    const auto minutes = parseInteger(inside.sliced(first + 1, second - first - 1));
    const auto seconds = parseInteger(inside.sliced(second + 1));
    if (!hours || !minutes || !seconds || *hours < 0 || *minutes < 0 || *minutes > 59 ||
        *seconds < 0 || *seconds > 59)
        return std::nullopt;
    const double total = double(*hours) * 3600.0 + double(*minutes * 60 + *seconds);
    return std::make_pair(total, close + 1);
}

struct Label {
    qsizetype start;
    qsizetype length;
    std::optional<qint64> speaker;
};

// "[…] " label ":" — the label is read whatever the brackets hold.
std::optional<Label> readLabel(QStringView line) {
    if (line.isEmpty() || line[0] != u'[' || !isWholeCharacter(line, 0))
        return std::nullopt;
    const qsizetype close = indexOfWhole(line, u']', 1);
    if (close < 0 || close + 1 >= line.size() || line[close + 1] != u' ' ||
        !isWholeCharacter(line, close + 1))
        return std::nullopt;
    const qsizetype start = close + 2;
    const qsizetype colon = indexOfWhole(line, u':', start);
    if (colon < 0)
        return std::nullopt;
    const QStringView label = line.sliced(start, colon - start);
    if (label == remoteLabel)
        return Label{start, label.size(), 0};
    if (label.startsWith(speakerPrefix) &&
        isWholeCharacter(line, start + speakerPrefix.size() - 1)) {
        const auto number = parseInteger(label.sliced(speakerPrefix.size()));
        if (number && *number >= 1)
            return Label{start, label.size(), number};
    }
    return Label{start, label.size(), std::nullopt};
}

QString linkTo(const QString &scheme, qint64 line) {
    return scheme + QStringLiteral("://utterance/") + QString::number(line);
}

} // namespace

SpeakerTranscript::SpeakerTranscript(const QString &text)
    : m_source(text) {
    const QStringView all(m_source);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = all.indexOf(u'\n', start);
        Line line;
        line.start = start;
        line.length = (end < 0 ? all.size() : end) - start;
        const QStringView value = all.sliced(line.start, line.length);
        if (!value.isEmpty() && value[0] == u'[') {
            if (auto stamp = readTimestamp(value)) {
                line.seconds = stamp->first;
                line.timestampLength = stamp->second;
            }
            if (auto label = readLabel(value); label && label->speaker) {
                line.speaker = label->speaker;
                line.labelStart = label->start;
                line.labelLength = label->length;
                m_hasSpeakers = true;
                if (*label->speaker >= 1)
                    m_detectedSpeakers.insert(*label->speaker);
            }
        }
        m_lines.append(line);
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

QStringView SpeakerTranscript::lineText(const Line &line) const {
    return QStringView(m_source).sliced(line.start, line.length);
}

QString SpeakerTranscript::displayLabel(qint64 index, const Line &line, const Names &names,
                                        const Assignments &assignments) const {
    const qint64 current = assignments.value(index, *line.speaker);
    const auto name = names.constFind(current);
    return name != names.cend() ? *name : label(current);
}

SpeakerTranscript::AudioTrack SpeakerTranscript::trackOf(const Line &line,
                                                         bool separateTracks) const {
    return separateTracks && line.speaker ? AudioTrack::system : AudioTrack::primary;
}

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
    if (index < 0 || index >= m_lines.size() || !m_lines[index].speaker)
        return std::nullopt;
    const Line &line = m_lines[index];
    const QStringView value = lineText(line);
    Utterance result;
    result.line = index;
    result.originalSpeaker = *line.speaker;
    result.currentSpeaker = assignments.value(index, *line.speaker);
    result.timestamp = trimBlanksAndTabs(value.first(line.labelStart)).toString();
    result.text =
        trimBlanksAndTabs(value.sliced(line.labelStart + line.labelLength + 1)).toString();
    return result;
}

std::optional<SpeakerTranscript::PlaybackCue>
SpeakerTranscript::playbackCue(qint64 index, bool separateTracks) const {
    if (index < 0 || index >= m_lines.size() || !m_lines[index].seconds)
        return std::nullopt;
    const Line &line = m_lines[index];
    PlaybackCue cue;
    cue.track = trackOf(line, separateTracks);
    cue.timestamp = lineText(line).first(line.timestampLength).toString();
    cue.start = *line.seconds;
    for (qsizetype i = index + 1; i < m_lines.size(); ++i) {
        const Line &next = m_lines[i];
        if (separateTracks && next.speaker.has_value() != line.speaker.has_value())
            continue;
        if (next.seconds && *next.seconds > cue.start) {
            cue.nextStart = next.seconds;
            break;
        }
    }
    return cue;
}

QString SpeakerTranscript::render(const Names &names, const Assignments &assignments) const {
    if (names.isEmpty() && assignments.isEmpty())
        return m_source;
    QString text;
    text.reserve(m_source.size() + m_source.size() / 8);
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        if (i > 0)
            text += u'\n';
        const QStringView value = lineText(line);
        if (!line.speaker) {
            text += value;
            continue;
        }
        text += value.first(line.labelStart);
        text += displayLabel(i, line, names, assignments);
        text += value.sliced(line.labelStart + line.labelLength);
    }
    return text;
}

LinkedText SpeakerTranscript::interactiveText(const Names &names, const Assignments &assignments,
                                              bool canCorrect, bool separateTracks,
                                              const QSet<AudioTrack> &playableTracks) const {
    LinkedText text;
    const QString playScheme = playbackLinkScheme();
    const QString correctionScheme = correctionLinkScheme();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        const QStringView value = lineText(line);
        if (i > 0)
            text.append(QStringLiteral("\n"));
        qsizetype position = 0;
        if (line.seconds && playableTracks.contains(trackOf(line, separateTracks))) {
            text.append(value.first(line.timestampLength), linkTo(playScheme, i));
            position = line.timestampLength;
        }
        if (line.speaker) {
            // A time stamp always ends before the label, so the position never passes it.
            text.append(value.sliced(position, line.labelStart - position));
            text.append(displayLabel(i, line, names, assignments),
                        canCorrect ? linkTo(correctionScheme, i) : QString());
            position = line.labelStart + line.labelLength;
        }
        text.append(value.sliced(position));
    }
    return text;
}
