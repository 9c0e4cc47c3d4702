/*
 * Presents the states of a CRMLogin as one centred column: idle, waiting for the browser, or
 * failed. The view keeps no sign-in state of its own; buttons and shortcuts call the login, its
 * three signals lead back to updateState(), and that method derives every visible part from
 * inProgress() and error(). Showing or hiding the view also runs updateState(), because the
 * shortcuts depend on visibility. Colours are handled apart, in updateColours(), and are derived
 * again when the application palette changes.
 */
#include "CRMSignInView.h"

#include "signin/CRMLogin.h"
#include "ui/widgets/Accent.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Two captions for one button; updateState() picks the second after a failure.
const QString signInText = QStringLiteral("Войти через браузер");
const QString signInAgainText = QStringLiteral("Войти снова");

} // namespace

CRMSignInView::CRMSignInView(CRMLogin *login, QWidget *parent)
    : QWidget(parent)
    , m_login(login) {
    setAutoFillBackground(true);

    // 420 at most: the window is never narrower than 880, so the column always gets it all.
    auto *column = new QWidget(this);
    // With margins of 32 on both sides, the texts wrap at 356.
    column->setFixedWidth(420);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(32, 32, 32, 32);
    rows->setSpacing(16);

    m_icon = new QLabel(column);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setFixedSize(88, 88);
    const QIcon icon = QApplication::windowIcon();
    // Without an application icon the label is hidden, as its fixed size would otherwise leave an
    // 88 pixel hole above the title.
    if (icon.isNull())
        m_icon->hide();
    else
        m_icon->setPixmap(icon.pixmap(QSize(88, 88)));
    rows->addWidget(m_icon, 0, Qt::AlignHCenter);

    auto *title = new QLabel(QStringLiteral("Corvane CRM"), column);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    title->setAccessibleName(title->text());
    rows->addWidget(title);

    m_subtitle =
        new QLabel(QStringLiteral("Войдите с корпоративной учётной записью Authentik."), column);
    m_subtitle->setWordWrap(true);
    m_subtitle->setAlignment(Qt::AlignCenter);
    rows->addWidget(m_subtitle);

    // The bar and its caption share one container, so a single setVisible() switches both and the
    // layout closes the gap.
    m_progress = new QWidget(column);
    auto *progressRows = new QVBoxLayout(m_progress);
    progressRows->setContentsMargins(0, 0, 0, 0);
    progressRows->setSpacing(6);
    auto *spinner = new QProgressBar(m_progress);
    spinner->setRange(0, 0); // busy, no percentage
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    progressRows->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *progressLabel = new QLabel(QStringLiteral("Ожидаю вход через браузер…"), m_progress);
    progressLabel->setAlignment(Qt::AlignCenter);
    spinner->setAccessibleName(progressLabel->text());
    progressRows->addWidget(progressLabel);
    rows->addWidget(m_progress);

    m_cancelButton = new QPushButton(QStringLiteral("Отменить вход"), column);
    rows->addWidget(m_cancelButton, 0, Qt::AlignHCenter);

    m_message = new QLabel(column);
    QFont calloutFont = m_message->font();
    calloutFont.setPointSizeF(calloutFont.pointSizeF() * 0.92);
    m_message->setFont(calloutFont);
    // The text may come from outside the program: show it literally.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    rows->addWidget(m_message);

    m_signInButton = new QPushButton(signInText, column);
    QFont largeFont = m_signInButton->font();
    largeFont.setPointSizeF(largeFont.pointSizeF() * 1.1);
    m_signInButton->setFont(largeFont);
    m_signInButton->setMinimumHeight(36);
    Accent::makeProminent(m_signInButton);
    rows->addWidget(m_signInButton, 0, Qt::AlignHCenter);

    auto *centre = new QVBoxLayout(this);
    centre->addStretch();
    centre->addWidget(column, 0, Qt::AlignHCenter);
    centre->addStretch();

    connect(m_signInButton, &QPushButton::clicked, m_login, &CRMLogin::signIn);
    // Abandoning a sign-in uses the same clear() that the account popover calls to sign out.
    connect(m_cancelButton, &QPushButton::clicked, m_login, &CRMLogin::clear);
    m_cancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // This is a plain widget, so there is no dialog default button to answer Return. The main key
    // and the keypad's Enter are different key codes and need a shortcut each.
    m_returnShortcut = new QShortcut(QKeySequence(Qt::Key_Return), this);
    m_enterShortcut = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    // The shortcuts go through click(), so keyboard and mouse share one path.
    connect(m_cancelShortcut, &QShortcut::activated, m_cancelButton, &QPushButton::click);
    connect(m_returnShortcut, &QShortcut::activated, m_signInButton, &QPushButton::click);
    connect(m_enterShortcut, &QShortcut::activated, m_signInButton, &QPushButton::click);

    connect(m_login, &CRMLogin::inProgressChanged, this, &CRMSignInView::updateState);
    connect(m_login, &CRMLogin::errorChanged, this, &CRMSignInView::updateState);
    connect(m_login, &CRMLogin::sessionChanged, this, &CRMSignInView::updateState);
    // The login's signals report changes only, so both methods run once here to set up the first
    // appearance.
    updateColours();
    updateState();
}

// Derives everything anew from the login, so the signals may come in any order. After a failure,
// for instance, inProgress is false and error is set: progress and cancel are hidden, the message
// shows, and the button offers to sign in again.
void CRMSignInView::updateState() {
    const bool inProgress = m_login->inProgress();
    const std::optional<QString> error = m_login->error();
    m_progress->setVisible(inProgress);
    m_cancelButton->setVisible(inProgress);
    // An error still held by the login during a new attempt is kept off the screen until that
    // attempt ends.
    m_message->setVisible(!inProgress && error.has_value());
    m_message->setText(inProgress ? QString() : error.value_or(QString()));
    m_signInButton->setVisible(!inProgress);
    m_signInButton->setText(error ? signInAgainText : signInText);

    // Only the shortcut of the button on show, and only while the screen itself is shown.
    const bool shown = isVisible();
    // click() also works on a hidden button, so hiding one is not enough: its shortcut has to be
    // disabled too, or Escape could call clear() with no attempt running.
    m_cancelShortcut->setEnabled(shown && inProgress);
    m_returnShortcut->setEnabled(shown && !inProgress);
    m_enterShortcut->setEnabled(shown && !inProgress);
}

// The filled background is painted with the Window role, so the Base colour is copied into it; the
// subtitle takes the placeholder colour the same way. Only the replaced role is fixed in each
// palette, and the source roles keep following the application, which lets a later call pick up
// new colours.
void CRMSignInView::updateColours() {
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Base));
    setPalette(background);

    QPalette secondary = m_subtitle->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_subtitle->setPalette(secondary);
}

// Becoming visible sends no login signal, so the shortcuts are switched on from here.
void CRMSignInView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    updateState();
}

// Releases Escape, Return and Enter for whatever is shown instead of this view.
void CRMSignInView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    updateState();
}

void CRMSignInView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // setPalette() in updateColours() sends this widget a PaletteChange event. Reacting to that
    // type as well would make the method trigger itself.
    if (event->type() == QEvent::ApplicationPaletteChange)
        updateColours();
}
