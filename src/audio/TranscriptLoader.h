#pragma once

#include "SpeakerTranscript.h"
#include "TranscriptDocument.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// One trip from a meeting's "transcript.txt" to the text the meeting page draws: a single
// background job reads and parses the file (when a read is asked for) and builds the drawn text
// from it. Every job takes the next generation number and only the latest job's result comes
// back, so an older read or text never replaces a newer one. Main thread only.
class TranscriptLoader : public QObject {
    Q_OBJECT

public:
    // What the drawn text is made of besides the transcript.
    struct Options {
        SpeakerTranscript::Names names;
        SpeakerTranscript::Assignments assignments;
        // Speaker labels link to their correction, when the transcript has numbered speakers.
        bool correctable = false;
        bool separateTracks = false;
        // Time stamps of these tracks link to playback.
        QSet<SpeakerTranscript::AudioTrack> playableTracks;

        bool operator==(const Options &other) const = default;
    };

    // What a job gives.
    struct Result {
        SpeakerTranscript transcript;
        Options options;
        // Labels link to correction.
        bool canCorrect = false;
        // No link at all: the rendered text as the page copies it.
        bool plain = true;
        std::shared_ptr<const TranscriptDocument> document;
        // From the document built before.
        TranscriptDocument::Change change;
    };

    // Texts of transcripts up to this many characters are built at once, without the trip.
    static constexpr qsizetype immediateLength = 20000;

    explicit TranscriptLoader(QObject *parent = nullptr);
    ~TranscriptLoader() override;

    // Reads and parses the file at `path` and builds its text; a job under way is dropped.
    void read(const QString &path, const Options &options);
    // Builds the text again from the transcript read last, or from the one being read; a short
    // transcript's before returning. Without either, only keeps the options for the next read.
    void rebuild(const Options &options);
    // Drops the job under way, and the read it was making.
    void cancel();

    // The options of the latest job asked for.
    const Options &options() const { return m_options; }
    // The latest job's result: absent until a job succeeded. A failed read leaves it as it was.
    const std::optional<Result> &result() const { return m_result; }
    quint64 generation() const { return m_generation; }

    // The whole job as it runs in the background: reads and parses the file at `path` when
    // given, else takes `transcript`, and builds the text for `options`. Throws SystemError when
    // the file cannot be read; only a regular file of a transcript's size is read, so a FIFO or
    // a device in its place never holds a worker.
    static Result build(const std::optional<QString> &path, const SpeakerTranscript &transcript,
                        const Options &options, const TranscriptDocument &previous);

signals:
    // result() holds the latest job's outcome; `read` tells whether that job read the file.
    void loaded(bool read);
    // A read failed, with the reason. Said even for a job no longer the latest: the message may
    // still be shown until a read succeeds.
    void readFailed(const QString &message);

private:
    void start();

    Options m_options;
    std::optional<Result> m_result;
    QString m_path;
    bool m_readPending = false; // a read was asked for and not yet answered
    quint64 m_generation = 0;
};
