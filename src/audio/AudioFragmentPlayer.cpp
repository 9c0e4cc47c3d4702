#include "AudioFragmentPlayer.h"

#include "AudioExtraction.h"

#include "platform/BackgroundTasks.h"
#include "platform/LocalizedError.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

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
        // Its late reports must not reach us: disconnect before stopping.
        disconnect(m_player, nullptr, this, nullptr);
        m_player->stop();
        m_player->deleteLater();
        m_player = nullptr;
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
    // Qt's player neither starts nor fails cleanly without an output device.
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        fail(QStringLiteral("Проверьте устройство вывода звука в системе."));
        return;
    }

    auto *player = new QMediaPlayer(this);
    player->setAudioOutput(new QAudioOutput(player));
    auto *buffer = new QBuffer(player);
    buffer->setData(clip);
    buffer->open(QIODevice::ReadOnly);
    const quint64 number = ++m_lastNumber;
    m_player = player;
    m_playerNumber = number;

    // Queued: a report is handled on its own turn of the event loop and checked against the
    // player that is current then.
    connect(
        player, &QMediaPlayer::mediaStatusChanged, this,
        [this, number, fragment](QMediaPlayer::MediaStatus status) {
            switch (status) {
            case QMediaPlayer::LoadedMedia:
            case QMediaPlayer::BufferingMedia:
            case QMediaPlayer::BufferedMedia:
                playbackStarted(number, fragment);
                break;
            case QMediaPlayer::EndOfMedia:
                playbackFinished(number, true);
                break;
            case QMediaPlayer::InvalidMedia:
                decodingFailed(number);
                break;
            default:
                break;
            }
        },
        Qt::QueuedConnection);
    connect(
        player, &QMediaPlayer::errorOccurred, this,
        [this, number](QMediaPlayer::Error error) {
            // Qt's texts are not in Russian: the kind of error chooses ours.
            if (error == QMediaPlayer::FormatError)
                decodingFailed(number);
            else if (error != QMediaPlayer::NoError)
                playbackFinished(number, false);
        },
        Qt::QueuedConnection);

    // The name tells the player that the bytes are MPEG layer 3.
    player->setSourceDevice(buffer, QUrl(QStringLiteral("fragment.mp3")));
    player->play();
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
