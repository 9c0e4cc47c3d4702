// The one import or transcription at a time of LibraryModel.
#include "LibraryModel.h"

#include "audio/Transcription.h"
#include "platform/BackgroundTasks.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// Percentages from the work's thread to the main thread. Only the newest value waits: one
// that arrives before the previous was read replaces it, so a fast producer never queues.
class ProgressChannel {
public:
    // Producer side, any thread: `deliver` is posted only when no delivery is pending.
    template <typename Deliver>
    void send(int percent, Deliver deliver) {
        m_latest.store(percent);
        m_unread.store(true);
        if (!m_deliveryQueued.exchange(true))
            deliver();
    }

    // Consumer side, main thread: the newest unread value, if any.
    std::optional<int> take() {
        m_deliveryQueued.store(false);
        if (!m_unread.exchange(false) || m_closed)
            return std::nullopt;
        return m_latest.load();
    }

    // After the last take(): late deliveries find nothing.
    void close() { m_closed = true; }

private:
    std::atomic<int> m_latest{0};
    std::atomic<bool> m_unread{false};
    std::atomic<bool> m_deliveryQueued{false};
    bool m_closed = false; // main thread only
};

} // namespace

void LibraryModel::runTranscription(const QUuid &id, const QString &title, JobWork work,
                                    JobFinish finish) {
    setProgress(TranscriptionProgress{id, title, std::nullopt});
    auto channel = std::make_shared<ProgressChannel>();
    QPointer<LibraryModel> self(this);

    const auto apply = [self, channel] {
        if (!self)
            return;
        if (const std::optional<int> percent = channel->take(); percent && self->m_progress) {
            TranscriptionProgress progress = *self->m_progress;
            progress.percent = std::clamp(*percent, 0, 100);
            self->setProgress(progress);
        }
    };
    AudioExtraction::ProgressHandler report = [self, channel, apply](int percent) {
        channel->send(percent, [&] {
            if (self)
                QMetaObject::invokeMethod(self.data(), apply, Qt::QueuedConnection);
        });
    };

    BackgroundTasks::run(
        this, [work = std::move(work), report]() { return work(report); },
        [this, apply, channel, finish = std::move(finish)](std::exception_ptr error,
                                                           std::optional<Meeting> meeting) {
            // The last value sent is shown before the job ends.
            apply();
            channel->close();
            setProgress(std::nullopt);
            finish(error, std::move(meeting));
        });
}

void LibraryModel::transcribeRecording(const QUuid &id, bool replaceTranscript) {
    if (!canTranscribeRecording() || !m_store)
        return;
    const int index = meetingIndex(id);
    if (index < 0)
        return;
    const Meeting meeting = m_meetings[index];
    const std::optional<QString> microphone = m_store->recordingAudio(meeting);
    const std::optional<QString> system = m_store->systemAudio(meeting);
    if (replaceTranscript) {
        const bool untouched = !meeting.transcriptionPending.value_or(false) &&
                               !meeting.speakerDiarized.value_or(false) &&
                               meeting.speakerNames.value_or(QMap<int, QString>()).isEmpty() &&
                               meeting.speakerAssignments.value_or(QMap<int, int>()).isEmpty();
        if (!system || !untouched)
            return;
    } else if (!meeting.transcriptionPending.value_or(false)) {
        return;
    }
    if (!microphone && !system) {
        setError(QStringLiteral("Аудиофайл недоступен в папке этой записи."));
        return;
    }
    const BeneathPath destination = m_store->place(Meeting::transcriptFile, meeting);
    setFailedImport(std::nullopt);

    const quint64 lockGeneration = m_lockGeneration;
    const quint64 libraryGeneration = m_libraryGeneration;
    JobWork work = [meeting, microphone, system, destination,
                    replaceTranscript](const AudioExtraction::ProgressHandler &progress) {
        if (!meeting.onlineAudio) {
            AudioExtraction::transcribe(*microphone, destination, false, false, progress);
            return std::optional<Meeting>();
        }
        using Track = AudioExtraction::SpeakerTrack;
        QList<Track> tracks;
        if (microphone)
            tracks.append(
                {*microphone, Track::Speaker::microphone, meeting.onlineAudio->microphoneOffset});
        if (system)
            tracks.append({*system, Track::Speaker::system, meeting.onlineAudio->systemOffset});
        AudioExtraction::transcribeConversation(tracks, destination, replaceTranscript, progress);
        return std::optional<Meeting>();
    };
    JobFinish finish = [this, id, system, replaceTranscript, lockGeneration,
                        libraryGeneration](std::exception_ptr error, std::optional<Meeting>) {
        // After a sign-out or with another library open, nobody asked for these messages.
        const bool quiet =
            lockGeneration != m_lockGeneration || libraryGeneration != m_libraryGeneration;
        if (error) {
            if (!quiet)
                report(
                    replaceTranscript
                        ? QStringLiteral("Не удалось разметить спикеров")
                        : QStringLiteral("Аудиозапись сохранена. Не удалось создать расшифровку"),
                    error);
            return;
        }
        if (libraryGeneration != m_libraryGeneration)
            return;
        const int index = meetingIndex(id);
        if (index < 0)
            return;
        Meeting done = m_meetings[index];
        done.transcriptionPending.reset();
        if (!system) {
            // Not saved: loading treats a meeting with a transcript as not pending.
            replaceMeeting(index, done);
            return;
        }
        done.speakerDiarized = true;
        if (std::optional<QString> message = saveMeeting(done)) {
            // The meeting in memory keeps its new flags all the same.
            replaceMeeting(index, done);
            if (!quiet)
                setError(*message);
        }
    };
    runTranscription(meeting.id, meeting.title, std::move(work), std::move(finish));
}
