#include "AudioFragmentPlayer.h"

#include "AudioExtraction.h"

#include "platform/BackgroundTasks.h"
#include "platform/LocalizedError.h"

namespace {

const QString failurePrefix = QStringLiteral("Не удалось прослушать фрагмент. ");

} // namespace

AudioFragmentPlayer::AudioFragmentPlayer(QObject *parent)
    : AudioFragmentPlayer(&AudioExtraction::previewAudio, parent) {}

AudioFragmentPlayer::AudioFragmentPlayer(Preview preview, QObject *parent)
    : QObject(parent)
    , m_preview(std::move(preview)) {}

// The audio player is a child: it goes (and falls silent) with this object, and a preparation
// still running finds its context gone and drops the clip.
AudioFragmentPlayer::~AudioFragmentPlayer() = default;

void AudioFragmentPlayer::play(const AudioFragment &fragment) {
    stop();
    setState(State::loadingFragment(fragment));
    const quint64 preparation = ++m_lastNumber;
    m_preparation = preparation;
    BackgroundTasks::run(
        this,
        [preview = m_preview, fragment] {
            // The player's module and Qt's media backend are loaded here, off the main thread;
            // without them no clip is cut.
            ClipPlayback::module();
            return preview(fragment.source, fragment.start, fragment.duration);
        },
        [this, preparation, fragment](std::exception_ptr error, QByteArray clip) {
            // Cancelled or replaced meanwhile: the result is dropped without a trace.
            if (m_preparation != preparation)
                return;
            if (error) {
                fail(BackgroundTasks::describe(error));
                return;
            }
            m_preparation = 0;
            startPlayback(clip, fragment);
        });
}

void AudioFragmentPlayer::stop() {
    discard();
    setState(State());
}

void AudioFragmentPlayer::discard() {
    m_preparation = 0;
    if (m_player) {
        // Stops it; its late reports never reach us.
        m_player.reset();
        m_playerNumber = 0;
    }
}

void AudioFragmentPlayer::setState(const State &state) {
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void AudioFragmentPlayer::fail(const QString &message) {
    // Straight to failed: the page never sees a momentary idle in between.
    discard();
    setState(State::failure(LocalizedError::compose(failurePrefix, message)));
}

void AudioFragmentPlayer::startPlayback(const QByteArray &clip, const AudioFragment &fragment) {
    ClipPlayback::Create create = nullptr;
    try {
        create = ClipPlayback::module();
    } catch (const LocalizedError &error) {
        fail(error.localizedDescription());
        return;
    }
    const quint64 number = ++m_lastNumber;
    // A report is handled on its own turn of the event loop and checked against the player
    // that is current then.
    ClipPlayback *player = create(clip, this, [this, number, fragment](ClipPlayback::Event event) {
        switch (event) {
        case ClipPlayback::Event::opened:
            playbackStarted(number, fragment);
            break;
        case ClipPlayback::Event::ended:
            playbackFinished(number, true);
            break;
        case ClipPlayback::Event::unreadable:
            decodingFailed(number);
            break;
        case ClipPlayback::Event::failed:
            playbackFinished(number, false);
            break;
        }
    });
    if (!player) {
        fail(QStringLiteral("Проверьте устройство вывода звука в системе."));
        return;
    }
    m_player.reset(player);
    m_playerNumber = number;
}

void AudioFragmentPlayer::playbackStarted(quint64 player, const AudioFragment &fragment) {
    // The player opens the clip in the background; only a clip it could open counts as
    // playing, one it cannot read fails from loading.
    if (player != m_playerNumber || !m_player || m_state.kind != State::loading)
        return;
    setState(State::playingFragment(fragment));
}

void AudioFragmentPlayer::playbackFinished(quint64 player, bool successfully) {
    if (player != m_playerNumber || !m_player)
        return;
    if (successfully)
        stop(); // also a clip so short that it ended before it was reported open
    else
        fail(QStringLiteral("Ошибка воспроизведения."));
}

void AudioFragmentPlayer::decodingFailed(quint64 player) {
    if (player != m_playerNumber || !m_player)
        return;
    fail(QStringLiteral("Ошибка чтения аудио."));
}
