/*
 * Collects what a new meeting recording needs and hands it to LibraryModel. The widgets themselves
 * hold the input; edits to them and the starter's isStartingChanged lead to update(), which works
 * out the caption and the enabled states afresh. A confirmation goes through start(), which tests
 * the conditions again before calling the model. A nested dialog creates groups, and its answer
 * sets the picker.
 */
#include "RecordSetupView.h"

#include "audio/SystemAudioCapture.h"
#include "controller/LibraryModel.h"
#include "platform/BackgroundTasks.h"
#include "platform/SystemImage.h"
#include "ui/widgets/BusyIndicator.h"
#include "ui/widgets/GroupPicker.h"
#include "ui/widgets/NameEditorView.h"
#include "ui/widgets/SheetButtons.h"
#include "ui/widgets/SheetDialog.h"
#include "ui/widgets/SheetHeading.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

RecordSetupView::RecordSetupView(LibraryModel *model, QWidget *parent)
    : RecordSetupView(model, &SystemAudioCapture::isAvailable, parent) {}

// m_title, m_picker and m_systemAudio take m_form as their parent, so m_form has to stay declared
// before them in the class: members are initialised in declaration order.
RecordSetupView::RecordSetupView(LibraryModel *model, SystemAudioProbe systemAudioAvailable,
                                 QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_form(new QWidget(this))
    , m_title(new QLineEdit(m_form))
    , m_picker(new GroupPicker(QStringLiteral("Выберите группу"), m_form))
    , m_systemAudio(
          new QCheckBox(QStringLiteral("Онлайн-встреча · Микрофон и системный звук"), m_form))
    , m_caption(SheetHeading::note(QString(), this))
    , m_newGroup(new QPushButton(QStringLiteral("Новая группа…"), this))
    , m_starting(new QWidget(this))
    , m_buttons(new SheetButtons(QStringLiteral("Начать запись"), this)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    auto *heading = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(SystemImage::icon(QStringLiteral("mic")).pixmap(22, 22));
    heading->addWidget(icon);
    heading->addWidget(new SheetHeading(QStringLiteral("Запись встречи"), this), 1);
    stack->addLayout(heading);

    auto *form = new QFormLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    m_title->setText(initialTitle(QDateTime::currentDateTime()));
    m_title->setAccessibleName(QStringLiteral("Название записи"));
    form->addRow(QStringLiteral("Название записи"), m_title);
    m_picker->setGroups(m_model->sortedGroups());
    form->addRow(QStringLiteral("Группа"), m_picker);
    // Offered only once the sound server is known to carry the other applications' sound.
    m_systemAudio->setVisible(false);
    form->addRow(m_systemAudio);
    stack->addWidget(m_form);

    stack->addWidget(m_caption);
    stack->addWidget(m_newGroup, 0, Qt::AlignLeading);

    auto *busy = new QHBoxLayout(m_starting);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->addWidget(new BusyIndicator(16, m_starting));
    busy->addWidget(SheetHeading::note(QStringLiteral("Подключаю запись…"), m_starting));
    m_buttons->addLeading(m_starting);
    stack->addWidget(m_buttons);
    setFixedWidth(480);

    m_buttons->bindShortcuts(this);
    connect(m_buttons, &SheetButtons::cancelled, this, [this] {
        m_model->setSheet(std::nullopt);
        emit closeRequested();
    });
    connect(m_buttons, &SheetButtons::confirmed, this, &RecordSetupView::start);
    connect(m_newGroup, &QPushButton::clicked, this, &RecordSetupView::createGroup);
    connect(m_title, &QLineEdit::textChanged, this, &RecordSetupView::update);
    connect(m_picker, &GroupPicker::selectionChanged, this, &RecordSetupView::update);
    connect(m_systemAudio, &QCheckBox::toggled, this, &RecordSetupView::update);
    connect(m_model->recordingStarter(), &RecordingStarter::isStartingChanged, this,
            &RecordSetupView::update);
    connect(m_model, &LibraryModel::catalogChanged, this,
            [this] { m_picker->setGroups(m_model->sortedGroups()); });
    // The title and the groups were set before the signals were connected, so the first caption,
    // the button states and the hiding of the busy note depend on this call.
    update();

    // With an empty probe the checkbox stays hidden, and so it does when the probe throws: an
    // error counts as unavailable.
    if (systemAudioAvailable) {
        BackgroundTasks::run(this, std::move(systemAudioAvailable),
                             [this](std::exception_ptr error, bool available) {
                                 m_systemAudio->setVisible(!error && available);
                             });
    }
}

// H gives the hour without a leading zero and mm gives two digits, so five past nine in the
// morning reads 9:05. The locale is fixed, so the month is Russian whatever the system language.
QString RecordSetupView::initialTitle(const QDateTime &now) {
    return QStringLiteral("Запись ") +
           QLocale(QLocale::Russian, QLocale::Russia).toString(now, QStringLiteral("d MMM, H:mm"));
}

QString RecordSetupView::title() const {
    return m_title->text();
}

std::optional<QUuid> RecordSetupView::groupID() const {
    return m_picker->selection();
}

// isVisibleTo(this) tells whether the checkbox would show if this view were shown, so the answer
// also holds before the sheet is on screen, when isVisible() is false. A hidden checkbox counts as
// off even if it is checked.
bool RecordSetupView::includeSystemAudio() const {
    return m_systemAudio->isVisibleTo(this) && m_systemAudio->isChecked();
}

// Hides QWidget::update(): a plain update() in this class refreshes the controls and requests no
// repaint by itself.
void RecordSetupView::update() {
    const bool starting = m_model->recordingStarter()->isStarting();
    m_form->setEnabled(!starting);
    // The button is a child of the view, not of m_form, so disabling the form does not reach it.
    m_newGroup->setEnabled(!starting);
    m_starting->setVisible(starting);
    m_caption->setText(
        includeSystemAudio()
            ? QStringLiteral("Микрофон и звук всех приложений, в том числе звук в наушниках, "
                             "сохранятся отдельными дорожками.")
            : QStringLiteral("Будет записан звук с микрофона."));
    m_buttons->confirmButton()->setEnabled(groupID().has_value() &&
                                           !m_title->text().trimmed().isEmpty() && !starting);
}

void RecordSetupView::start() {
    const std::optional<QUuid> group = groupID();
    // The same conditions that enable the button, for a confirmation that arrives while they do
    // not hold. Trimming serves the test alone: the title goes to the model as typed.
    if (!group || m_title->text().trimmed().isEmpty() || m_model->recordingStarter()->isStarting())
        return;
    m_model->startRecording(m_title->text(), *group, includeSystemAudio());
}

void RecordSetupView::createGroup() {
    // The QPointer turns null once the closed dialog has deleted itself, and the next click can
    // then open a new one.
    if (m_groupDialog)
        return;
    auto *editor = new NameEditorView(
        QStringLiteral("Новая группа"), QStringLiteral("Название группы"),
        QStringLiteral("Создать"),
        [this](const QString &name) -> EditAnswer {
            const EditAnswer answer = m_model->createGroup(name);
            // The controller shows the new group in the sidebar once it is stored; choose it
            // here as well.
            answer.then(this, [this](std::optional<QString> message) {
                // A message means that the group was not created, so the picker keeps its
                // selection.
                if (message)
                    return;
                const std::optional<LibrarySection> section = m_model->listing()->section();
                m_picker->setSelection(section ? section->groupID() : std::nullopt);
            });
            return answer;
        },
        QString());
    editor->setLateAnswers(
        m_model, [editor] { return editor->name().trimmed(); },
        [model = m_model](const QString &text) { model->setError(text); });
    m_groupDialog = new SheetDialog(editor, this);
    m_groupDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_groupDialog->open();
}
