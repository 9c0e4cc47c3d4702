/*
 * Shows one meeting's transcript beneath a bar that follows the fragment player. Two background
 * results feed it: a media look-up, then a read whose outcome arrives in showLoaded() or
 * showReadFailure(). The stored meeting, media and job progress are turned into loader options,
 * and refresh() asks for a new text when those differ from the loader's. showArea() then picks one
 * of three stacked views from the current state, so it can be called after any change. Clicks on
 * links come back as line numbers, resolved against the parsed transcript. Moves of the stacked
 * area are filtered to correct the scroll position.
 */
#include "TranscriptPage.h"

#include "SpeakerTextView.h"
#include "platform/BackgroundTasks.h"
#include "platform/LocalizedError.h"
#include "platform/SystemImage.h"
#include "ui/widgets/BoundedMessage.h"

#include "audio/AudioFragment.h"
#include "audio/AudioFragmentPlayer.h"
#include "controller/LibraryModel.h"
#include "signin/CRMLogin.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Goes before the loader's message in showReadFailure(), so the shown error says which action
// failed before giving the cause.
const QString readFailurePrefix = QStringLiteral("Не удалось открыть расшифровку. ");

QLabel *iconLabel(const QIcon &icon, int size, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(icon.pixmap(size, size));
    return label;
}

// Borrows the placeholder colour of the label's own palette, so secondary text follows the
// platform's style instead of a fixed grey.
void setSecondary(QLabel *label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

} // namespace

// Builds the widgets first, connects the signals next and computes the initial state last, because
// refresh() and refreshFragmentBar() touch nearly all the widgets made here. The loader is a child
// of the page and goes with it.
TranscriptPage::TranscriptPage(LibraryModel *model, CRMLogin *login, LibraryStore store,
                               Meeting meeting, AudioFragmentPlayer *player, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_login(login)
    , m_store(std::move(store))
    , m_meeting(std::move(meeting))
    , m_player(player)
    , m_loader(new TranscriptLoader(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Fragment bar: a row over a divider, shown while the player is not idle.
    m_fragmentBar = new QWidget(this);
    auto *barLayout = new QVBoxLayout(m_fragmentBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    auto *row = new QWidget(m_fragmentBar);
    row->setObjectName(QStringLiteral("fragmentRow"));
    row->setAutoFillBackground(true);
    {
        // A faint tint of the text colour: the alpha is 0.15 * 0.18 = 0.027, under 3 percent.
        // Taking it from the text colour keeps it visible on both light and dark palettes.
        QPalette palette = row->palette();
        QColor fill = palette.color(QPalette::Text);
        fill.setAlphaF(0.15 * 0.18);
        palette.setColor(QPalette::Window, fill);
        row->setPalette(palette);
    }
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(24, 8, 24, 8);
    rowLayout->setSpacing(8);
    m_fragmentProgress = new QProgressBar(row);
    // An empty range makes Qt draw a busy indicator, as the loading state has no measurable
    // progress.
    m_fragmentProgress->setRange(0, 0);
    m_fragmentProgress->setTextVisible(false);
    m_fragmentProgress->setFixedSize(16, 16);
    // Shares its place with the progress indicator: showFragmentState() shows one of the two at a
    // time.
    m_fragmentIcon = new QLabel(row);
    // A failure may carry FFmpeg's output: past four lines it scrolls rather than pushing the
    // window taller than its minimum size.
    m_fragmentMessage = new BoundedMessage(4, row);
    m_fragmentButton = new QToolButton(row);
    m_fragmentButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    rowLayout->addWidget(m_fragmentProgress);
    rowLayout->addWidget(m_fragmentIcon);
    rowLayout->addWidget(m_fragmentMessage, 1);
    rowLayout->addWidget(m_fragmentButton);
    auto *divider = new QFrame(m_fragmentBar);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    barLayout->addWidget(row);
    barLayout->addWidget(divider);
    layout->addWidget(m_fragmentBar);
    // Serves both button labels, stopping playback and closing a failure. The bar isn't hidden
    // here; it follows the player's stateChanged signal.
    connect(m_fragmentButton, &QToolButton::clicked, this, [this] {
        if (m_player)
            m_player->stop();
    });

    m_area = new QStackedWidget(this);
    // The area's move events tell eventFilter() how far the bar pushed the text down or let it
    // back up.
    m_area->installEventFilter(this);
    layout->addWidget(m_area, 1);

    // Recording awaiting its transcript.
    m_placeholder = new QWidget(m_area);
    {
        auto *box = new QVBoxLayout(m_placeholder);
        box->addStretch(1);
        auto *icon = iconLabel(SystemImage::icon(QStringLiteral("waveform")), 48, m_placeholder);
        icon->setAlignment(Qt::AlignCenter);
        auto *title = new QLabel(QStringLiteral("Аудиозапись сохранена"), m_placeholder);
        title->setAlignment(Qt::AlignCenter);
        QFont titleFont = title->font();
        titleFont.setBold(true);
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
        title->setFont(titleFont);
        m_placeholderDescription = new QLabel(QStringLiteral("Создаю расшифровку…"), m_placeholder);
        m_placeholderDescription->setAlignment(Qt::AlignCenter);
        setSecondary(m_placeholderDescription);
        m_transcribeButton = new QPushButton(QStringLiteral("Расшифровать"), m_placeholder);
        box->addWidget(icon);
        box->addWidget(title);
        box->addWidget(m_placeholderDescription);
        box->addWidget(m_transcribeButton, 0, Qt::AlignCenter);
        box->addStretch(1);
    }
    m_area->addWidget(m_placeholder);
    // The id is read from m_meeting at the click, so it follows what setMeeting() last stored.
    connect(m_transcribeButton, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->transcribeRecording(m_meeting.id, false);
    });

    // The text, with the hint over it when the text has links. The text takes the page's
    // width; the view keeps its lines to a reading measure.
    m_text = new QWidget(m_area);
    {
        auto *box = new QVBoxLayout(m_text);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        m_hint = new QLabel(m_text);
        m_hint->setTextFormat(Qt::PlainText);
        m_hint->setWordWrap(true);
        m_hint->setContentsMargins(24, 12, 24, 0);
        setSecondary(m_hint);
        m_textView = new SpeakerTextView(m_text);
        box->addWidget(m_hint);
        box->addWidget(m_textView, 1);
    }
    m_area->addWidget(m_text);
    // The view reports only line numbers. Both handlers look the line up in m_transcript at the
    // time of the click, so the view needs no knowledge of speakers or audio.
    m_textView->setHandlers([this](qint64 line) { editSpeaker(line); },
                            [this](qint64 line) { playUtterance(line); });
    connect(m_loader, &TranscriptLoader::loaded, this, &TranscriptPage::showLoaded);
    connect(m_loader, &TranscriptLoader::readFailed, this, &TranscriptPage::showReadFailure);

    // The read error or the reading in progress.
    m_status = new QScrollArea(m_area);
    // Lets the content take the width of the scroll area, which the word-wrapped error text needs
    // in order to break its lines.
    m_status->setWidgetResizable(true);
    m_status->setFrameShape(QFrame::NoFrame);
    {
        auto *content = new QWidget(m_status);
        auto *box = new QVBoxLayout(content);
        box->setContentsMargins(24, 24, 24, 24);
        m_errorText = new QLabel(content);
        // Plain text keeps characters such as < in an error message from being read as markup.
        m_errorText->setTextFormat(Qt::PlainText);
        m_errorText->setWordWrap(true);
        setSecondary(m_errorText);
        m_opening = new QWidget(content);
        auto *openingRow = new QHBoxLayout(m_opening);
        openingRow->setContentsMargins(0, 0, 0, 0);
        auto *spinner = new QProgressBar(m_opening);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 16);
        openingRow->addWidget(spinner);
        openingRow->addWidget(new QLabel(QStringLiteral("Открываю расшифровку…"), m_opening));
        openingRow->addStretch(1);
        box->addWidget(m_errorText);
        box->addWidget(m_opening);
        box->addStretch(1);
        m_status->setWidget(content);
    }
    m_area->addWidget(m_status);

    if (m_model) {
        connect(m_model->jobs(), &JobRunner::progressChanged, this, &TranscriptPage::refresh);
        connect(m_model, &LibraryModel::guardsChanged, this, &TranscriptPage::refresh);
    }
    if (m_player)
        connect(m_player, &AudioFragmentPlayer::stateChanged, this,
                &TranscriptPage::refreshFragmentBar);

    // Recorded before anything loads, so that setMeeting() has a state to compare with. The first
    // read doesn't depend on this key: it is started by the first media answer.
    m_loadingKey = loadingKey();
    lookUpMedia();
    refresh();
    refreshFragmentBar();
}

// The player outlives the page, so without this the fragment would play on with no bar to stop it.
TranscriptPage::~TranscriptPage() {
    if (m_player)
        m_player->stop();
}

// The new meeting is stored first because the look-up, the key and the options are all taken from
// m_meeting. A change of a speaker name alone leaves the key equal: nothing is read again, and
// refresh() picks up the new name through the options.
void TranscriptPage::setMeeting(const Meeting &meeting) {
    m_meeting = meeting;
    // A change of the meeting may come with files made or removed (a recording, a transcription).
    lookUpMedia();
    const LoadingKey key = loadingKey();
    if (key != m_loadingKey) {
        m_loadingKey = key;
        load();
    }
    refresh();
}

SpeakerTranscript::Names TranscriptPage::speakerNames(const Meeting &meeting) {
    SpeakerTranscript::Names names;
    // A meeting with no stored names gives the same empty result as one with an empty map.
    const QMap<int, QString> stored = meeting.speakerNames.value_or(QMap<int, QString>());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        names.insert(it.key(), it.value());
    return names;
}

SpeakerTranscript::Assignments TranscriptPage::speakerAssignments(const Meeting &meeting) {
    SpeakerTranscript::Assignments assignments;
    // Missing corrections count as none, as with the names above.
    const QMap<int, int> stored = meeting.speakerAssignments.value_or(QMap<int, int>());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        assignments.insert(it.key(), it.value());
    return assignments;
}

std::optional<QString> TranscriptPage::renderedText() const {
    if (!m_transcript)
        return std::nullopt;
    // Rendered anew on each call from the current names and corrections, so the result can be
    // ahead of the text in the view while a rebuild is under way.
    return m_transcript->render(speakerNames(m_meeting), speakerAssignments(m_meeting));
}

QList<qint64> TranscriptPage::speakerNumbers() const {
    if (!m_transcript)
        return {};
    return m_transcript->speakerNumbers(speakerAssignments(m_meeting), speakerNames(m_meeting));
}

// Both the links in the text and the playback of a click rely on this map, so a track missing here
// gets neither. A meeting with only a system file gives one entry, under the system track.
QMap<SpeakerTranscript::AudioTrack, QString> TranscriptPage::playableSources() const {
    QMap<SpeakerTranscript::AudioTrack, QString> sources;
    if (!m_media)
        return sources;
    if (const auto primary = m_media->primary())
        sources.insert(SpeakerTranscript::AudioTrack::primary, *primary);
    if (m_media->system)
        sources.insert(SpeakerTranscript::AudioTrack::system, *m_media->system);
    return sources;
}

void TranscriptPage::lookUpMedia() {
    // Numbers the requests so that answers can be put in order. With look-ups 1 and 2 under way, 2
    // answering first sets m_mediaShown to 2 and the late 1 is dropped, as 1 <= 2. If 1 answers
    // first it is shown, and 2 then replaces it.
    const quint64 lookUp = ++m_mediaLookUp;
    BackgroundTasks::run(
        this,
        [store = m_store, meeting = m_meeting] { return MeetingMedia::lookUp(store, meeting); },
        [this, lookUp, id = m_meeting.id](std::exception_ptr, MeetingMedia media) {
            // An answer older than the one shown, or about another meeting, is dropped; one
            // overtaken by a newer look-up still shows until that one answers.
            if (lookUp <= m_mediaShown || id != m_meeting.id)
                return;
            m_mediaShown = lookUp;
            showMedia(media);
        });
}

void TranscriptPage::showMedia(const MeetingMedia &media) {
    // An empty optional equals no value, so the first answer passes even when it lists no files.
    // That matters because the first read waits for it.
    if (m_media == media)
        return;
    // Must be taken before the assignment below, which makes m_media non-empty. Later answers
    // don't read the transcript again; they change only the playable tracks, which refresh()
    // compares.
    const bool first = !m_media;
    m_media = media;
    if (first)
        load();
    refresh();
    emit mediaChanged();
}

// The state whose change calls for a new read. The optionals are compared as they are, so going
// from unset to false counts as a change, although load() treats both as not pending.
TranscriptPage::LoadingKey TranscriptPage::loadingKey() const {
    return {m_meeting.transcriptionPending, m_meeting.speakerDiarized};
}

TranscriptLoader::Options TranscriptPage::textOptions() const {
    TranscriptLoader::Options options;
    options.names = speakerNames(m_meeting);
    options.assignments = speakerAssignments(m_meeting);
    // Corrections are off while a job runs for this very meeting; a job for another meeting
    // doesn't affect them. Since progressChanged leads to refresh(), the speaker links are
    // reconsidered when the job ends.
    const auto progress = m_model ? m_model->jobs()->progress() : std::nullopt;
    options.correctable =
        m_meeting.onlineAudio.has_value() && !(progress && progress->id == m_meeting.id);
    // playUtterance() derives the same flag from onlineAudio. The two must agree, or a link could
    // be offered for a track that the click then doesn't find.
    options.separateTracks = m_meeting.onlineAudio.has_value();
    const auto sources = playableSources();
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        options.playableTracks.insert(it.key());
    return options;
}

void TranscriptPage::load() {
    // A new run drops whatever an earlier one would still bring.
    if (m_meeting.transcriptionPending.value_or(false)) {
        // The transcript file is about to be superseded, so no read starts. When the pending flag
        // clears, the key changes and setMeeting() calls load() again.
        m_loader->cancel();
        return;
    }
    // The first read starts once the media are known (showMedia()).
    if (!m_media)
        return;
    // The options go along with the read, so the text is built with its names and links in the
    // same run.
    m_loader->read(m_store.file(Meeting::transcriptFile, m_meeting), textOptions());
}

// Handles both a finished read (`read` true) and a text rebuilt with other options (`read` false).
// A rebuild replaces the document and the hint but leaves the transcript and the read error alone.
void TranscriptPage::showLoaded(bool read) {
    // Relies on the loader holding a result whenever it emits loaded().
    const TranscriptLoader::Result &result = *m_loader->result();
    m_textView->setDocument(result.document, result.change);
    // The hint names only the links that the built text has, judged by the result's own options
    // rather than the page's current ones. Correctable without playable tracks mentions speakers
    // alone, correctable with them mentions both, and otherwise a text that isn't plain mentions
    // time stamps. A plain text leaves the hint empty and hidden.
    QString hint;
    if (result.canCorrect && result.options.playableTracks.isEmpty())
        hint = QStringLiteral("Нажмите на подпись спикера, чтобы исправить отдельную реплику.");
    else if (result.canCorrect)
        hint = QStringLiteral(
            "Нажмите на таймкод, чтобы прослушать реплику, или на имя, чтобы сменить спикера.");
    else if (!result.plain)
        hint = QStringLiteral("Нажмите на таймкод, чтобы прослушать реплику.");
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
    if (read) {
        // Stored before transcriptChanged() is emitted, so that listeners calling transcript() or
        // renderedText() get the new one.
        m_transcript = result.transcript;
        // Remembered before the reset, so that readErrorChanged() is sent only when an error
        // really went away.
        const bool hadError = m_readError.has_value();
        m_readError.reset();
        emit transcriptChanged();
        if (hadError)
            emit readErrorChanged();
    }
    showArea();
}

void TranscriptPage::showReadFailure(const QString &message) {
    // Shown even when a newer read is under way: the transcript, when there is one, still takes
    // precedence over the message.
    m_readError = LocalizedError::compose(readFailurePrefix, message);
    emit readErrorChanged();
    showArea();
}

// Does nothing before a transcript has been read or when the line yields no utterance. The current
// corrections are applied in the look-up, so the sheet starts from the speaker as now assigned.
void TranscriptPage::editSpeaker(qint64 line) {
    if (!m_transcript || !m_model)
        return;
    const auto utterance = m_transcript->utterance(line, speakerAssignments(m_meeting));
    if (!utterance)
        return;
    m_model->setSheet(LibrarySheet::correctSpeaker(m_meeting, *utterance, speakerNumbers()));
}

void TranscriptPage::playUtterance(qint64 line) {
    if (!m_transcript)
        return;
    const bool separateTracks = m_meeting.onlineAudio.has_value();
    // The cue says which track holds the line and what to play. With separateTracks false, the
    // meeting is treated as a single recording.
    const auto cue = m_transcript->playbackCue(line, separateTracks);
    if (!cue)
        return;
    const auto sources = playableSources();
    // The media are checked as they are now, while the clicked link may come from a text built
    // earlier. A track whose file is no longer listed ends here quietly.
    const auto source = sources.constFind(cue->track);
    if (source == sources.cend())
        return;
    playFragment(*cue, *source);
}

void TranscriptPage::playFragment(const SpeakerTranscript::PlaybackCue &cue,
                                  const QString &source) {
    // Playback needs a signed-in session as well as a player; without either the click has no
    // effect.
    if (!m_login || !m_login->session() || !m_player)
        return;
    const bool system = cue.track == SpeakerTranscript::AudioTrack::system;
    const auto &online = m_meeting.onlineAudio;
    QString trackName;
    // The offset belongs to the chosen track. In an online meeting the system and microphone files
    // each have their own, so mixing them up would play the wrong moment. A plain recording keeps
    // 0.
    double offset = 0;
    if (system) {
        trackName = QStringLiteral("Системный звук");
        offset = online ? online->systemOffset : 0;
    } else if (online) {
        trackName = QStringLiteral("Микрофон");
        offset = online->microphoneOffset;
    } else {
        trackName = QStringLiteral("Запись");
    }
    m_player->play(AudioFragment(source, cue, trackName, offset));
}

// Runs on each progress signal, so it must stay cheap: equal options cause no rebuild. While a
// transcription is pending the placeholder covers the text, and the options aren't even computed.
void TranscriptPage::refresh() {
    if (!m_meeting.transcriptionPending.value_or(false)) {
        // Names, corrections and links are compared, never the text.
        const TranscriptLoader::Options options = textOptions();
        if (options != m_loader->options())
            m_loader->rebuild(options);
    }
    showArea();
}

// The order of the checks is the order of precedence: a pending transcription, then any text in
// the view, then a read error, then the opening message. So a failed re-read leaves the earlier
// text on screen.
void TranscriptPage::showArea() {
    if (m_meeting.transcriptionPending.value_or(false)) {
        const auto progress = m_model ? m_model->jobs()->progress() : std::nullopt;
        // The same placeholder serves two cases: a job for this meeting shows the description,
        // otherwise the button is offered. The button may still be disabled, for example when the
        // model is gone.
        const bool ownJob = progress && progress->id == m_meeting.id;
        m_placeholderDescription->setVisible(ownJob);
        m_transcribeButton->setVisible(!ownJob);
        m_transcribeButton->setEnabled(m_model && m_model->canTranscribeRecording());
        m_area->setCurrentWidget(m_placeholder);
        return;
    }
    if (m_textView->isShowingContent()) {
        m_area->setCurrentWidget(m_text);
        return;
    }
    // Exactly one of the two is visible: the error when there is one, otherwise the spinner row.
    m_errorText->setVisible(m_readError.has_value());
    m_opening->setVisible(!m_readError);
    if (m_readError)
        m_errorText->setText(*m_readError);
    m_area->setCurrentWidget(m_status);
}

void TranscriptPage::refreshFragmentBar() {
    // The bar's content and visibility are settled first, because the layout pass that follows
    // moves the area by the resulting height. That move is what eventFilter() reacts to.
    showFragmentState();
    // Laid out at once, so that the text is kept in place before anything is drawn.
    if (isVisible())
        layout()->activate();
}

bool TranscriptPage::eventFilter(QObject *watched, QEvent *event) {
    // The fragment bar takes its room from the text below it without moving the text on screen
    // (the line under the pointer stays there): whenever the bar comes, goes or changes height
    // (a wrapped message settles its height only once laid out), the text scrolls by as much
    // as its area moved.
    if (watched == m_area && event->type() == QEvent::Move && m_textView->isVisible() &&
        m_textView->isShowingContent()) {
        const auto *move = static_cast<QMoveEvent *>(event);
        // For a bar 40 pixels high the area moves from y 0 to 40, so moved is 40 and the text
        // scrolls 40 further, leaving its lines at the same height on screen. When the bar goes,
        // moved is -40 and the scroll is undone.
        if (const int moved = move->pos().y() - move->oldPos().y(); moved != 0) {
            m_textView->scrollTo(m_textView->verticalScrollBar()->value() + moved);
            // Where the bar now lies, it would hide the line that was clicked (the caret is
            // on its link): that line comes down just below the bar instead.
            const qsizetype caret = m_textView->cursorPosition();
            const QRect clicked = m_textView->drawnCharacterRect(caret);
            // Picks out a line that was in view before and is now covered. With moved at 40, a
            // line whose top was at 10 is now at -30 and is brought back. One now at -50 was
            // already cut off at -10 and is left alone. A bar that goes away hides nothing, hence
            // moved > 0.
            if (moved > 0 && !clicked.isEmpty() && clicked.top() < 0 && clicked.top() >= -moved)
                m_textView->ensureVisible(caret);
        }
    }
    // The event is only observed: passing it on lets the area handle its own move.
    return QWidget::eventFilter(watched, event);
}

void TranscriptPage::showFragmentState() {
    using State = AudioFragmentPlayer::State;
    // Works on one copy of the state, so that all parts of the bar describe the same moment.
    const State state = m_player ? m_player->state() : State();
    if (state.kind == State::idle) {
        m_fragmentBar->hide();
        return;
    }
    m_fragmentProgress->setVisible(state.kind == State::loading);
    m_fragmentIcon->setVisible(state.kind != State::loading);
    // A failure's text can be selected and copied. The flags are set on each pass because the same
    // label serves all states.
    m_fragmentMessage->label()->setTextInteractionFlags(
        state.kind == State::failed ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                    : Qt::NoTextInteraction);
    // Cleared first, as only the playing state sets a name of its own; otherwise a screen reader
    // would still announce playback after a failure.
    m_fragmentMessage->label()->setAccessibleName(QString());
    switch (state.kind) {
    case State::loading:
        m_fragmentMessage->setText(QStringLiteral("Готовлю фрагмент ") + state.fragment.timestamp +
                                   QStringLiteral("…"));
        break;
    case State::playing:
        m_fragmentIcon->setPixmap(
            SystemImage::icon(QStringLiteral("speaker.wave.2")).pixmap(16, 16));
        m_fragmentMessage->setText(state.fragment.trackName + QStringLiteral(" · ") +
                                   state.fragment.timestamp);
        m_fragmentMessage->label()->setAccessibleName(QStringLiteral("Воспроизводится ") +
                                                      state.fragment.trackName + u' ' +
                                                      state.fragment.timestamp);
        break;
    case State::failed:
        m_fragmentIcon->setPixmap(
            SystemImage::icon(QStringLiteral("exclamationmark.circle")).pixmap(16, 16));
        m_fragmentMessage->setText(state.message);
        break;
    // Already handled by the early return; listed so that the switch names this state too.
    case State::idle:
        break;
    }
    const bool failed = state.kind == State::failed;
    m_fragmentButton->setText(failed ? QStringLiteral("Закрыть") : QStringLiteral("Остановить"));
    m_fragmentButton->setIcon(failed ? SystemImage::icon(QStringLiteral("xmark"))
                                     : SystemImage::icon(QStringLiteral("stop.fill")));
    // Shown last, once the message and button are set, so that the layout measures the bar with
    // its new content.
    m_fragmentBar->show();
}
