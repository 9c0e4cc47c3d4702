#pragma once

#include "LinkedText.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <optional>

// A meeting's transcript text parsed once into lines. Speaker numbers: 0 is the remote side as a
// whole ("Собеседники"), n >= 1 one separated remote speaker ("Спикер n"); the microphone side
// ("Вы") has no number. Speaker names and reassignments live in the stored meeting and are
// passed in. A plain value: reads no file and may be built on one thread and used on another.
class SpeakerTranscript {
public:
    enum class AudioTrack {
        primary, // the microphone recording, or the only audio of a meeting
        system,  // the system-sound track of a two-track recording
    };
    friend size_t qHash(AudioTrack track, size_t seed = 0) noexcept {
        return ::qHash(static_cast<int>(track), seed);
    }

    // The stretch of audio behind one line.
    struct PlaybackCue {
        AudioTrack track = AudioTrack::primary;
        QString timestamp; // as written in the line, brackets included
        double start = 0;  // seconds
        std::optional<double> nextStart;

        bool operator==(const PlaybackCue &other) const = default;
    };

    // One line that carries a speaker.
    struct Utterance {
        qint64 line = 0;
        qint64 originalSpeaker = 0;
        qint64 currentSpeaker = 0;
        QString timestamp;
        QString text;

        bool operator==(const Utterance &other) const = default;
    };

    // Speaker number -> display name (from the meeting's speakerNames).
    using Names = QMap<qint64, QString>;
    // Line index -> speaker number (from the meeting's speakerAssignments).
    using Assignments = QMap<qint64, qint64>;

    static QString playbackLinkScheme() { return QStringLiteral("tessaly-play"); }
    static QString correctionLinkScheme() { return QStringLiteral("tessaly-speaker"); }

    SpeakerTranscript()
        : SpeakerTranscript(QString()) {}
    // Splits at "\n" only and reads each line's time stamp and speaker label. Never fails.
    explicit SpeakerTranscript(const QString &text);

    // 0 -> "Собеседники", any other n -> "Спикер n".
    static QString label(qint64 speaker);

    const QString &source() const { return m_source; }
    qint64 lineCount() const { return m_lines.size(); }
    // Speaker numbers >= 1 that occur in the text.
    const QSet<qint64> &detectedSpeakers() const { return m_detectedSpeakers; }

    bool hasEditableUtterances() const { return m_hasSpeakers; }
    // Detected speakers, assigned ones and named ones (all >= 1), ascending, without repeats.
    QList<qint64> speakerNumbers(const Assignments &assignments, const Names &names) const;
    std::optional<Utterance> utterance(qint64 line, const Assignments &assignments) const;
    std::optional<PlaybackCue> playbackCue(qint64 line, bool separateTracks) const;
    // The text with display labels; the source itself when both maps are empty.
    QString render(const Names &names, const Assignments &assignments) const;
    // The text of the meeting page: time stamps of playable tracks link to
    // "tessaly-play://utterance/<line>", labels (when canCorrect) to
    // "tessaly-speaker://utterance/<line>". Display labels are always written.
    LinkedText interactiveText(const Names &names, const Assignments &assignments, bool canCorrect,
                               bool separateTracks, const QSet<AudioTrack> &playableTracks) const;

private:
    // Kept for every line, so kept small: offsets within a line are 32-bit (a line longer than
    // that is read as plain text), and absent values are negative instead of optional.
    struct Line {
        qsizetype start = 0;       // in m_source; the line ends before the next one's "\n"
        qint64 speakerNumber = -1; // >= 0 when the line carries a speaker label
        double startSeconds = -1;  // >= 0 when the line starts with a time stamp
        qint32 labelStart = -1;    // relative to the line, present exactly with a speaker
        qint32 labelLength = 0;
        qint32 timestampLength = 0; // through the closing "]", present exactly with the seconds
    };
    QStringView lineText(qsizetype index) const;
    AudioTrack trackOf(const Line &line, bool separateTracks) const;

    QString m_source;
    QList<Line> m_lines;
    QSet<qint64> m_detectedSpeakers;
    bool m_hasSpeakers = false;
};
