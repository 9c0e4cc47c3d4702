#pragma once

#include "AudioFragment.h"
#include "ClipPlayback.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Plays the audio behind one transcript line on a meeting page: the stretch is cut into a small
// MP3 clip in the background and played from memory on the default output. One fragment at a
// time; a newer play() or stop() drops whatever an earlier one was preparing. Main thread only.
class AudioFragmentPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)

public:
    struct State {
        enum Kind { idle, loading, playing, failed };

        Kind kind = idle;
        AudioFragment fragment; // with loading and playing
        QString message; // with failed; begins "Не удалось прослушать фрагмент. "

        static State loadingFragment(const AudioFragment &fragment) {
            return {loading, fragment, {}};
        }
        static State playingFragment(const AudioFragment &fragment) {
            return {playing, fragment, {}};
        }
        static State failure(const QString &message) { return {failed, {}, message}; }

        bool operator==(const State &other) const = default;
    };

    // Cuts the clip: source, start and duration in seconds; returns MP3 bytes or throws.
    using Preview = std::function<QByteArray(const QString &source, double start, double duration)>;

    // Cuts clips with AudioExtraction::previewAudio.
    explicit AudioFragmentPlayer(QObject *parent = nullptr);
    explicit AudioFragmentPlayer(Preview preview, QObject *parent = nullptr);
    ~AudioFragmentPlayer() override;

    State state() const { return m_state; }

    // Ends what plays or is being prepared, then prepares and plays `fragment`.
    void play(const AudioFragment &fragment);
    // Ends playback and preparation; the state becomes idle. Safe at any time.
    void stop();

signals:
    void stateChanged();

private:
    // Cancels the preparation and drops the audio player, leaving the state as it is.
    void discard();
    void setState(const State &state);
    void fail(const QString &message);
    void startPlayback(const QByteArray &clip, const AudioFragment &fragment);
    // Reports of the audio player numbered `player`; ignored unless it is still the current one.
    void playbackStarted(quint64 player, const AudioFragment &fragment);
    void playbackFinished(quint64 player, bool successfully);
    void decodingFailed(quint64 player);

    Preview m_preview;
    State m_state;
    std::unique_ptr<ClipPlayback> m_player;
    quint64 m_playerNumber = 0; // of m_player; 0 without one
    quint64 m_preparation = 0;  // the preparation under way; 0 without one
    quint64 m_lastNumber = 0;   // numbers are never reused, unlike addresses
};
