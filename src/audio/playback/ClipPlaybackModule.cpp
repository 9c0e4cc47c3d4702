// The clip player of ClipPlayback: Qt Multimedia's player on the default output, built as a
// module that the program opens only when it first plays a clip.
#include "audio/ClipPlayback.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace {

class QtClipPlayback : public ClipPlayback {
public:
    QtClipPlayback(const QByteArray &clip, QObject *parent, Report report)
        : m_player(new QMediaPlayer(parent))
        , m_receiver(std::make_unique<QObject>()) {
        m_player->setAudioOutput(new QAudioOutput(m_player));
        auto *buffer = new QBuffer(m_player);
        buffer->setData(clip);
        buffer->open(QIODevice::ReadOnly);

        // Queued: a report is handled on its own turn of the event loop; the receiver goes with
        // this object, and its reports not yet handled with it.
        QObject::connect(
            m_player, &QMediaPlayer::mediaStatusChanged, m_receiver.get(),
            [report](QMediaPlayer::MediaStatus status) {
                switch (status) {
                case QMediaPlayer::LoadedMedia:
                case QMediaPlayer::BufferingMedia:
                case QMediaPlayer::BufferedMedia:
                    report(Event::opened);
                    break;
                case QMediaPlayer::EndOfMedia:
                    report(Event::ended);
                    break;
                case QMediaPlayer::InvalidMedia:
                    report(Event::unreadable);
                    break;
                default:
                    break;
                }
            },
            Qt::QueuedConnection);
        QObject::connect(
            m_player, &QMediaPlayer::errorOccurred, m_receiver.get(),
            [report](QMediaPlayer::Error error) {
                // Qt's texts are not in Russian: the kind of error chooses ours.
                if (error == QMediaPlayer::FormatError)
                    report(Event::unreadable);
                else if (error != QMediaPlayer::NoError)
                    report(Event::failed);
            },
            Qt::QueuedConnection);

        // The name tells the player that the bytes are MPEG layer 3.
        m_player->setSourceDevice(buffer, QUrl(QStringLiteral("fragment.mp3")));
        m_player->play();
    }

    ~QtClipPlayback() override {
        m_receiver.reset();
        if (m_player) {
            m_player->stop();
            m_player->deleteLater();
        }
    }

private:
    QPointer<QMediaPlayer> m_player; // the parent's child: it may go first
    std::unique_ptr<QObject> m_receiver;
};

} // namespace

extern "C" Q_DECL_EXPORT ClipPlayback *createClipPlayback(const QByteArray &clip, QObject *parent,
                                                          ClipPlayback::Report report) {
    // Qt's player neither starts nor fails cleanly without an output device.
    if (QMediaDevices::defaultAudioOutput().isNull())
        return nullptr;
    return new QtClipPlayback(clip, parent, std::move(report));
}
