/*
 * Builds a fixed-width settings page over a LibraryModel and keeps it in step with that model. The
 * model holds the state, and refresh() copies it into the widgets whenever one of four model
 * signals fires or a change has been answered. Clicks go the other way: a check box passes through
 * setSetting() to the model, whose reply sets or clears the error text before the page is redrawn.
 * The other buttons act on the model or its store directly and rely on its signals for the redraw.
 */
#include "StorageSettingsView.h"

#include "controller/LibraryModel.h"
#include "platform/SystemImage.h"
#include "ui/widgets/Accent.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Takes the font by value, so the caller's font stays as it was. A font sized in pixels reports a
// point size of -1; its size is left alone and just the weight changes.
QFont scaled(QFont font, double factor, bool bold) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

} // namespace

StorageSettingsView::StorageSettingsView(LibraryModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model) {
    Q_ASSERT(QThread::currentThread() == thread());
    setFixedWidth(480);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(12);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *heading = new QWidget(this);
    auto *headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(heading);
    icon->setPixmap(SystemImage::icon(QStringLiteral("externaldrive")).pixmap(22, 22));
    headingRow->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Настройки хранения"), heading);
    title->setFont(scaled(font(), 1.4, true));
    title->setAccessibleDescription(QStringLiteral("heading"));
    headingRow->addWidget(title);
    headingRow->addStretch();
    stack->addWidget(heading);

    auto *keep = new QLabel(QStringLiteral("Сохранять при добавлении встречи"), this);
    keep->setFont(scaled(font(), 1.0, true));
    stack->addWidget(keep);

    m_video = new QCheckBox(QStringLiteral("Исходное видео"), this);
    m_audio = new QCheckBox(QStringLiteral("Аудиодорожку в MP3 или исходный аудиофайл"), this);
    stack->addWidget(m_video);
    stack->addWidget(m_audio);
    // clicked fires on user action alone, while toggled would also fire for the setChecked() calls
    // in refresh() and send the model's own values back to it as changes.
    connect(m_video, &QCheckBox::clicked, this,
            [this](bool on) { setSetting(&RetentionSettings::video, on); });
    connect(m_audio, &QCheckBox::clicked, this,
            [this](bool on) { setSetting(&RetentionSettings::audio, on); });

    auto *note = new QLabel(
        QStringLiteral("Эти параметры можно изменить для конкретной записи при импорте."), this);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(note);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    Accent::showTextInRed(m_errorLabel);
    stack->addWidget(m_errorLabel);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    stack->addWidget(line);

    m_path = new QLabel(this);
    m_path->setTextFormat(Qt::PlainText);
    m_path->setWordWrap(true);
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    stack->addWidget(m_path);
    m_reveal = new QPushButton(QStringLiteral("Показать библиотеку в файловом менеджере"), this);
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        // Both the model and its store are looked up at click time, since either may have gone
        // since the button was last refreshed.
        if (m_model && m_model->store())
            QDesktopServices::openUrl(QUrl::fromLocalFile(m_model->store()->root()));
    });
    stack->addWidget(m_reveal, 0, Qt::AlignLeft);

    auto *buttons = new QHBoxLayout;
    m_choose = new QPushButton(QStringLiteral("Открыть библиотеку…"), this);
    m_default = new QPushButton(QStringLiteral("Библиотека в «Документах»"), this);
    connect(m_choose, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->chooseLibrary();
    });
    connect(m_default, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->openDefaultLibrary();
    });
    buttons->addWidget(m_choose);
    buttons->addWidget(m_default);
    buttons->addStretch();
    stack->addLayout(buttons);

    // The loop works because the four signals share one signature. Each leads to a full refresh(),
    // so no handler has to know which part of the page its signal affects.
    for (auto signal : {&LibraryModel::catalogChanged, &LibraryModel::storeChanged,
                        &LibraryModel::isOpeningLibraryChanged, &LibraryModel::guardsChanged})
        connect(model, signal, this, [this] { refresh(); });
    refresh();
}

// Reads the flag through a pointer to member, so one method serves both boxes. Without a model the
// answer is false.
bool StorageSettingsView::setting(Flag flag) const {
    return m_model ? m_model->catalog().retention.*flag : false;
}

void StorageSettingsView::setSetting(Flag flag, bool value) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!m_model)
        return;
    // The model takes the settings as a whole, so the change starts from a copy of the current
    // ones to keep the other flag. With video on and audio off, ticking audio sends video on,
    // audio on.
    RetentionSettings changed = m_model->catalog().retention;
    changed.*flag = value;
    // Until it is stored the box shows what was clicked; then what the catalog holds, so a
    // refused change goes back.
    m_model->setRetention(changed).then(this, [this](std::optional<QString> message) {
        // An empty optional clears the previous error, so the label disappears after the next
        // change that brings no message.
        m_error = std::move(message);
        emit errorChanged();
        refresh();
    });
}

void StorageSettingsView::refresh() {
    if (!m_model)
        return;
    const bool open = m_model->store().has_value();
    // The retention flags live in the catalog of the open library, so the boxes are locked with no
    // store and also while another library is being opened.
    const bool editable = open && !m_model->isOpeningLibrary();
    m_video->setEnabled(editable);
    m_audio->setEnabled(editable);
    m_video->setChecked(setting(&RetentionSettings::video));
    m_audio->setChecked(setting(&RetentionSettings::audio));

    m_errorLabel->setText(m_error.value_or(QString()));
    // Hidden rather than just emptied, so that the layout reserves no gap for it.
    m_errorLabel->setVisible(m_error.has_value());

    m_path->setText(open ? m_model->store()->root() : QString());
    m_path->setVisible(open);
    m_reveal->setVisible(open);

    // Switching libraries depends on canReload() alone, not on an open store, so these two buttons
    // can stay usable when no library is open.
    const bool canReload = m_model->canReload();
    m_choose->setEnabled(canReload);
    m_default->setEnabled(canReload);
}
