/*
 * Lets the user adjust a meeting import before it goes to the library. The controls are filled
 * from the view's own copy of the request and write each change straight back into it, so
 * confirming sends that copy as it stands. The model supplies the groups and receives either the
 * finished request or, on cancelling, a cleared sheet. Confirming is possible only while the title
 * holds more than whitespace.
 */
#include "ImportMeetingView.h"

#include "controller/LibraryModel.h"
#include "platform/SystemImage.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/GroupPicker.h"
#include "ui/widgets/SheetButtons.h"
#include "ui/widgets/SheetHeading.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Each control gets its starting value before its signal is connected, so filling the form does
// not run the handlers that write to m_request.
ImportMeetingView::ImportMeetingView(LibraryModel *model, const MeetingImport &request,
                                     QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_request(request)
    , m_icon(new QLabel(this))
    , m_fileName(new ElidedLabel(QFileInfo(request.source).fileName(), this))
    , m_title(new QLineEdit(this))
    , m_date(new QDateEdit(this))
    , m_picker(new GroupPicker(this))
    , m_audio(new QCheckBox(request.isVideo ? QStringLiteral("Аудиодорожку в MP3")
                                            : QStringLiteral("Исходный аудиофайл"),
                            this))
    , m_buttons(new SheetButtons(QStringLiteral("Расшифровать"), this)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);

    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(new SheetHeading(QStringLiteral("Добавить встречу"), this));
    auto *file = new QHBoxLayout;
    const QString symbol = request.isVideo ? QStringLiteral("film") : QStringLiteral("waveform");
    m_icon->setProperty("symbol", symbol);
    m_icon->setPixmap(SystemImage::icon(symbol).pixmap(16, 16));
    file->addWidget(m_icon);
    m_fileName->setForegroundRole(QPalette::PlaceholderText);
    file->addWidget(m_fileName, 1);
    header->addLayout(file);
    stack->addLayout(header);

    auto *form = new QFormLayout;
    m_title->setText(m_request.title);
    m_title->setAccessibleName(QStringLiteral("Название"));
    form->addRow(QStringLiteral("Название"), m_title);
    // The day shown is the local one: 22:30 UTC on 4 March is already 5 March at UTC+3.
    const QDateTime when = m_request.date.toDateTime().toLocalTime();
    m_date->setDisplayFormat(
        QLocale(QLocale::Russian, QLocale::Russia).dateFormat(QLocale::ShortFormat));
    m_date->setCalendarPopup(true);
    m_date->setDate(when.date());
    m_date->setAccessibleName(QStringLiteral("Дата встречи"));
    form->addRow(QStringLiteral("Дата встречи"), m_date);
    m_picker->setGroups(m_model->sortedGroups());
    m_picker->setSelection(m_request.groupID);
    // Reads the group back from the picker, so the request holds what is actually shown even if
    // that differs from what was asked for.
    m_request.groupID = m_picker->selection();
    form->addRow(QStringLiteral("Группа"), m_picker);
    stack->addLayout(form);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    auto *retention = new QVBoxLayout;
    retention->setSpacing(8);
    auto *keep = new QLabel(QStringLiteral("Сохранить в библиотеке"), this);
    QFont headline = keep->font();
    headline.setBold(true);
    keep->setFont(headline);
    retention->addWidget(keep);
    // Only a video import gets this box; for audio, retention.video keeps the value the request
    // came with.
    if (m_request.isVideo) {
        m_video = new QCheckBox(QStringLiteral("Исходное видео"), this);
        m_video->setChecked(m_request.retention.video);
        connect(m_video, &QCheckBox::toggled, this,
                [this](bool on) { m_request.retention.video = on; });
        retention->addWidget(m_video);
    }
    m_audio->setChecked(m_request.retention.audio);
    connect(m_audio, &QCheckBox::toggled, this,
            [this](bool on) { m_request.retention.audio = on; });
    retention->addWidget(m_audio);
    retention->addWidget(
        SheetHeading::note(QStringLiteral("Расшифровка сохраняется всегда."), this));
    stack->addLayout(retention);

    stack->addWidget(m_buttons);
    setFixedWidth(490);

    m_buttons->bindShortcuts(this);
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_request.title = text;
        update();
    });
    connect(m_date, &QDateEdit::dateChanged, this, [this](QDate date) {
        // Only the calendar day is edited; the time of day stays as the request had it.
        QDateTime changed = m_request.date.toDateTime().toLocalTime();
        // With 14:30 on 3 March, picking 7 March gives 14:30 on 7 March. Starting from m_request
        // each time keeps that hour through repeated edits.
        changed.setDate(date);
        m_request.date = Date::fromDateTime(changed);
    });
    connect(m_picker, &GroupPicker::selectionChanged, this,
            [this](std::optional<QUuid> group) { m_request.groupID = group; });
    // Keeps the list current while the form is open. The chosen group in m_request changes only if
    // the picker reports a new selection.
    connect(m_model, &LibraryModel::catalogChanged, this,
            [this] { m_picker->setGroups(m_model->sortedGroups()); });
    connect(m_buttons, &SheetButtons::cancelled, this, [this] {
        // The model's sheet is cleared first, so whoever handles closeRequested already finds it
        // gone.
        m_model->setSheet(std::nullopt);
        emit closeRequested();
    });
    connect(m_buttons, &SheetButtons::confirmed, this, [this] {
        // Tested here as well as on the button, so a blank title is not added however the
        // confirmation was triggered.
        if (!m_request.title.trimmed().isEmpty())
            m_model->addMeeting(m_request);
    });
    // The title was set before textChanged was connected, so the button's first state has to be
    // worked out here.
    update();
}

// Hides QWidget::update(): calling it on this class sets the button's state and does not schedule
// a repaint. Trimming is only for the test, so "  " disables the button while " Sync " enables it
// and stays in the request with its spaces.
void ImportMeetingView::update() {
    m_buttons->confirmButton()->setEnabled(!m_request.title.trimmed().isEmpty());
}
