#pragma once

#include "audio/SpeakerTranscript.h"
#include "audio/TranscriptLoader.h"
#include "store/LibraryStore.h"
#include "store/Meeting.h"
#include "store/MeetingMedia.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class AudioFragmentPlayer;
class BoundedMessage;
class CRMLogin;
class LibraryModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class SpeakerTextView;

// The lower half of a meeting page: the fragment player's bar and the transcript area. Whenever
// the meeting's transcription state changes, one background job reads and parses the meeting's
// "transcript.txt" and builds the text the view draws (TranscriptLoader); the page turns clicks
// on time stamps into playback and clicks on speaker labels into the speaker-correction sheet.
// The shown text is built again only when what it is made of changes: the transcript, the
// names, the corrections or which links it carries. Which media files the meeting has is asked
// of the disk in the background too, for each version of the meeting; the first read waits for
// that answer, so that the text comes with its playback links. The fragment bar comes and goes
// above the text without moving the text under the pointer. `model`, `login` and `player` belong to
// the page and outlive it.
class TranscriptPage : public QWidget {
    Q_OBJECT

public:
    TranscriptPage(LibraryModel *model, CRMLogin *login, LibraryStore store, Meeting meeting,
                   AudioFragmentPlayer *player, QWidget *parent = nullptr);
    // Leaving the page ends the fragment that plays.
    ~TranscriptPage() override;

    // The area takes the height that the page's header leaves it and scrolls within it, so
    // that the header above is never squeezed in a small window.
    bool hasHeightForWidth() const override { return false; }

    // The meeting as the controller now lists it (same id). A change of its transcription
    // state reads the transcript again.
    void setMeeting(const Meeting &meeting);
    const Meeting &meeting() const { return m_meeting; }

    // Set only by the reading: the parsed transcript and the message of a failed read.
    const std::optional<SpeakerTranscript> &transcript() const { return m_transcript; }
    const std::optional<QString> &readError() const { return m_readError; }

    // The meeting's stored names and corrections in the transcript's terms.
    static SpeakerTranscript::Names speakerNames(const Meeting &meeting);
    static SpeakerTranscript::Assignments speakerAssignments(const Meeting &meeting);
    // The transcript with the meeting's names and corrections; none before it is read.
    std::optional<QString> renderedText() const;
    QList<qint64> speakerNumbers() const;
    // The meeting's media files as last looked up; none before the first answer.
    const std::optional<MeetingMedia> &media() const { return m_media; }
    // Track -> the file that plays it; zero, one or two entries (none while media() is unknown).
    QMap<SpeakerTranscript::AudioTrack, QString> playableSources() const;

    // The page's reactions to a click on a link of line `line`.
    void editSpeaker(qint64 line);
    void playUtterance(qint64 line);

signals:
    void transcriptChanged();
    void mediaChanged();
    void readErrorChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using LoadingKey = QList<std::optional<bool>>;

    LoadingKey loadingKey() const;
    // What the shown text is made of besides the transcript, as the meeting now stands.
    TranscriptLoader::Options textOptions() const;
    void load();
    void lookUpMedia();
    void showMedia(const MeetingMedia &media);
    void showLoaded(bool read);
    void showReadFailure(const QString &message);
    void playFragment(const SpeakerTranscript::PlaybackCue &cue, const QString &source);
    // Asks for a new text when its options changed, then shows the area.
    void refresh();
    void showArea();
    void refreshFragmentBar();
    void showFragmentState();

    QPointer<LibraryModel> m_model;
    QPointer<CRMLogin> m_login;
    LibraryStore m_store;
    Meeting m_meeting;
    QPointer<AudioFragmentPlayer> m_player;

    TranscriptLoader *m_loader;
    std::optional<SpeakerTranscript> m_transcript;
    std::optional<QString> m_readError;
    LoadingKey m_loadingKey;
    std::optional<MeetingMedia> m_media;
    quint64 m_mediaLookUp = 0; // the latest look-up asked for
    quint64 m_mediaShown = 0;  // the look-up whose answer is shown

    QWidget *m_fragmentBar;
    QProgressBar *m_fragmentProgress;
    QLabel *m_fragmentIcon;
    BoundedMessage *m_fragmentMessage;
    QToolButton *m_fragmentButton;

    QStackedWidget *m_area;
    QWidget *m_placeholder;
    QLabel *m_placeholderDescription;
    QPushButton *m_transcribeButton;
    QWidget *m_text; // the hint over the text
    QLabel *m_hint;
    SpeakerTextView *m_textView;
    QScrollArea *m_status; // the read error or the reading under way
    QLabel *m_errorText;
    QWidget *m_opening;
};
