#include "RecordingBar.h"

#include "ui/widgets/Accent.h"
#include "ui/widgets/TitleLabel.h"

#include "audio/SystemAudioCapture.h"
#include "controller/RecordingTracks.h"
#include "platform/SystemImage.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

QLabel *iconLabel(const QString &symbol, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(SystemImage::icon(symbol).pixmap(16, 16));
    return label;
}

// Short of room, the label gives up width down to that of its first `characters` characters;
// a shorter text stays whole.
void keepAtLeast(TitleLabel *label, int characters) {
    label->setMinimumWidth(
        std::min(label->sizeHint().width(), label->fontMetrics().averageCharWidth() * characters));
}

} // namespace

RecordingBar::RecordingBar(LibraryModel *model, ActiveRecording recording, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_recording(std::move(recording))
    , m_elapsed(new QLabel(this))
    , m_group(new TitleLabel(1, this))
    , m_clock(new QTimer(this)) {
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);

    auto *heading = new QLabel(QStringLiteral("Идёт запись"), this);
    heading->setObjectName(QStringLiteral("recordingHeading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    Accent::showTextInRed(heading);
    layout->addWidget(iconLabel(QStringLiteral("record.circle.fill"), this));
    layout->addWidget(heading);

    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    m_elapsed->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_elapsed->setAccessibleName(QStringLiteral("Длительность записи"));
    layout->addWidget(m_elapsed);

    // One line each: a long title or group name ends in "…" (whole in its tooltip) rather
    // than widening the window.
    auto *title = new TitleLabel(1, this);
    title->setFullText(m_recording.meeting.title);
    title->setObjectName(QStringLiteral("title"));
    keepAtLeast(title, 20);
    // No stretch: the space before the stop button is what the title leaves over.
    layout->addWidget(title);

    m_groupIcon = iconLabel(QStringLiteral("folder"), this);
    layout->addWidget(m_groupIcon);
    m_group->setObjectName(QStringLiteral("group"));
    m_group->setForegroundRole(QPalette::PlaceholderText);
    // The title comes first: a group name takes at most twenty characters' width.
    m_group->setMaximumWidth(m_group->fontMetrics().averageCharWidth() * 20);
    layout->addWidget(m_group);

    layout->addStretch(1);

    if (m_recording.system) {
        m_systemSound = new QLabel(this);
        m_systemSound->setObjectName(QStringLiteral("systemSound"));
        layout->addWidget(iconLabel(QStringLiteral("headphones"), this));
        layout->addWidget(m_systemSound);
        m_systemTimer = new QTimer(this);
        m_systemTimer->setInterval(750);
        connect(m_systemTimer, &QTimer::timeout, this, &RecordingBar::updateSystemSound);
        m_systemTimer->start();
        updateSystemSound();
    }

    auto *stop = new QPushButton(SystemImage::icon(QStringLiteral("stop.fill")),
                                 QStringLiteral("Остановить и сохранить"), this);
    stop->setObjectName(QStringLiteral("stop"));
    Accent::makeProminent(stop, Accent::red());
    connect(stop, &QPushButton::clicked, this,
            [this] { m_model->stopRecording(true, std::nullopt); });
    layout->addWidget(stop);

    m_clock->setInterval(250);
    connect(m_clock, &QTimer::timeout, this, &RecordingBar::updateElapsed);
    m_clock->start();
    updateElapsed();

    connect(m_model, &LibraryModel::catalogChanged, this, &RecordingBar::updateGroup);
    updateGroup();
}

QString RecordingBar::elapsedText(qint64 seconds) {
    seconds = std::max<qint64>(seconds, 0);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

void RecordingBar::updateElapsed() {
    const qint64 started = m_recording.meeting.date.toDateTime().toMSecsSinceEpoch();
    m_elapsed->setText(elapsedText((QDateTime::currentMSecsSinceEpoch() - started) / 1000));
}

void RecordingBar::updateGroup() {
    const auto &groupID = m_recording.meeting.groupID;
    std::optional<QString> name;
    if (groupID) {
        for (const MeetingGroup &group : m_model->catalog().groups) {
            if (group.id == *groupID) {
                name = group.name;
                break;
            }
        }
    }
    m_groupIcon->setVisible(name.has_value());
    m_group->setVisible(name.has_value());
    m_group->setFullText(name.value_or(QString()));
    keepAtLeast(m_group, 20);
    // Laid out now, so a renamed group is shortened to the room it gets, not to the old name's.
    layout()->activate();
}

void RecordingBar::updateSystemSound() {
    // Asked only while its recording is under way: a stopped capture is closed in the background.
    const std::optional<ActiveRecording> &current = m_model->recording();
    if (!current || current->meeting.id != m_recording.meeting.id)
        return;
    const SystemAudioCapture::Result sofar = m_recording.system->resultSoFar();
    // A track that ended early is told at once, and stays told: it takes no more sound.
    if (const std::optional<QString> ended = RecordingTracks::endedEarly(sofar)) {
        m_systemSound->setText(
            sofar.fellBehind ? QStringLiteral("Системная дорожка остановлена: диск не успевает")
                             : QStringLiteral("Системная дорожка остановлена"));
        m_systemSound->setToolTip(*ended);
        m_systemSound->setPalette(QPalette());
        Accent::showTextInRed(m_systemSound);
        m_systemSound->setForegroundRole(QPalette::WindowText);
    } else if (sofar.hasSignal) {
        m_systemSound->setText(QStringLiteral("Системный звук обнаружен"));
        QPalette palette = m_systemSound->palette();
        palette.setColor(QPalette::WindowText, Accent::teal());
        m_systemSound->setPalette(palette);
        // The waiting sign's secondary colour would otherwise stay in force over the teal.
        m_systemSound->setForegroundRole(QPalette::WindowText);
    } else {
        m_systemSound->setText(QStringLiteral("Ожидаю системный звук"));
        m_systemSound->setPalette(QPalette());
        m_systemSound->setForegroundRole(QPalette::PlaceholderText);
    }
}
