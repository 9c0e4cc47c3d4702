/*
 * Shows the account of a CRMLogin session as a button and a popup, and follows that session.
 * sessionChanged leads to updateAccount(), which fills the labels or, without a session, hides
 * everything. m_showAccount records whether the popup is open; setShowAccount() is the way to
 * change it from code, while the event filter catches the closings Qt performs by itself. The
 * button text and the popup position are computed from current sizes, so they are redone when
 * those change.
 */
#include "CRMAccountControl.h"

#include "signin/CRMLogin.h"

#include "platform/SystemImage.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// QLabel guesses the format by default; with plain text a group called "<b>Sales</b>" appears with
// its tags.
QLabel *plainLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    // Names and groups come from the identity provider: never interpret them as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

CRMAccountControl::CRMAccountControl(CRMLogin *login, QWidget *parent)
    : QWidget(parent)
    , m_login(login) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_button = new QPushButton(this);
    m_button->setFlat(true);
    m_button->setIcon(SystemImage::icon(QStringLiteral("person.crop.circle")));
    // Ignored makes the layout disregard the text's width, so a long name cannot widen the
    // surrounding column. updateButtonText() then cuts the name to the width the button really
    // gets.
    m_button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px; }"));
    layout->addWidget(m_button);

    // Qt::Popup makes the frame a window of its own, though this widget still owns it. Its
    // position is therefore in global coordinates.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->setFixedWidth(280);
    m_popover->installEventFilter(this);
    auto *rows = new QVBoxLayout(m_popover);
    rows->setSpacing(12);

    m_nameLabel = plainLabel(m_popover);
    QFont headline = m_nameLabel->font();
    headline.setWeight(QFont::DemiBold);
    m_nameLabel->setFont(headline);
    m_nameLabel->setWordWrap(true);
    rows->addWidget(m_nameLabel);

    m_roleLabel = plainLabel(m_popover);
    rows->addWidget(m_roleLabel);

    m_groupsLabel = plainLabel(m_popover);
    m_groupsLabel->setWordWrap(true);
    m_groupsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    rows->addWidget(m_groupsLabel);

    m_signOutButton = new QPushButton(QStringLiteral("Выйти из CRM"), m_popover);
    rows->addWidget(m_signOutButton, 0, Qt::AlignLeft);
    rows->addStretch();

    connect(m_button, &QPushButton::clicked, this, [this] { setShowAccount(true); });
    connect(m_signOutButton, &QPushButton::clicked, this, [this] {
        // Closing first means that updateAccount(), once the session has ended, finds the popover
        // already shut and sends no second signal.
        setShowAccount(false);
        m_login->clear();
    });
    connect(m_login, &CRMLogin::sessionChanged, this, &CRMAccountControl::updateAccount);
    updateAccount();
}

// A request to show without a session is turned into a request to hide, so the popover cannot open
// with no account to describe.
void CRMAccountControl::setShowAccount(bool show) {
    if (show && !m_login->session())
        show = false;
    if (m_showAccount == show)
        return;
    // The flag must change before hide(): the Hide event reaches eventFilter() during that call,
    // and a flag still true there would emit showAccountChanged twice.
    m_showAccount = show;
    if (show) {
        // Placed before it is shown, so it does not appear in one spot and jump to another.
        placePopover();
        m_popover->show();
    } else {
        m_popover->hide();
    }
    emit showAccountChanged();
}

void CRMAccountControl::updateAccount() {
    const auto session = m_login->session();
    if (!session) {
        setShowAccount(false);
        m_name.clear();
        m_button->hide();
        return;
    }
    const CRMAccount &account = session->account;
    m_name = account.name;
    m_nameLabel->setText(account.name);
    m_roleLabel->setText(CRMAccount::rawValue(account.role));
    m_groupsLabel->setText(account.groups.join(QStringLiteral(", ")));
    // Shown as plain text by the application's tooltips, like every other name.
    m_button->setToolTip(account.name);
    m_button->show();
    updateButtonText();
    // A different name or list of groups can wrap to another number of lines, which changes the
    // height and with it the centring.
    if (m_showAccount)
        placePopover();
}

void CRMAccountControl::updateButtonText() {
    // One line at most: a long name is cut with an ellipsis. A button takes "&" as the mark of
    // a shortcut letter; the name's own ampersands are doubled so they show and make none.
    const int room = m_button->width() - m_button->iconSize().width() - 16;
    QString name = m_name;
    name.replace(u'&', QStringLiteral("&&"));
    // TextShowMnemonic makes the measurement treat "&&" as the single character that is drawn.
    // "R&D" is passed as "R&&D" but takes the room of three characters. A button narrower than its
    // icon and padding gives a negative room, which is raised to 0.
    m_button->setText(m_button->fontMetrics().elidedText(name, Qt::ElideRight, std::max(room, 0),
                                                         Qt::TextShowMnemonic));
}

void CRMAccountControl::placePopover() {
    // Wrapped lines make the height depend on the fixed width.
    QLayout *rows = m_popover->layout();
    // Brings the layout up to date with label texts that may have just changed; the height below
    // is taken from it.
    rows->activate();
    m_popover->resize(m_popover->width(), rows->hasHeightForWidth()
                                              ? rows->totalHeightForWidth(m_popover->width())
                                              : rows->totalSizeHint().height());
    // Beside the button's trailing edge, centred on it, kept on the screen.
    const bool leftToRight = layoutDirection() == Qt::LeftToRight;
    const QPoint edge =
        m_button->mapToGlobal(QPoint(leftToRight ? m_button->width() : 0, m_button->height() / 2));
    // Left to right, with the button's edge at x 300, its centre at y 700 and a popover of 280 by
    // 160, this gives 304, 620. If the usable screen area runs from y 0 to 767, the clamp below
    // moves y up to 607.
    QPoint topLeft(leftToRight ? edge.x() + 4 : edge.x() - 4 - m_popover->width(),
                   edge.y() - m_popover->height() / 2);
    if (QScreen *screen = m_button->screen()) {
        const QRect area = screen->availableGeometry();
        // std::clamp needs a lower bound no greater than the upper one. The inner max keeps that
        // true for a popover larger than the screen, which is then aligned to the left or top
        // edge.
        topLeft.setX(std::clamp(topLeft.x(), area.left(),
                                std::max(area.left(), area.right() - m_popover->width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(),
                                std::max(area.top(), area.bottom() - m_popover->height())));
    }
    m_popover->move(topLeft);
}

// The button's width follows this widget's, so the name has to be cut anew for each size.
void CRMAccountControl::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    updateButtonText();
}

bool CRMAccountControl::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_popover) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            setShowAccount(false);
            return true;
        }
        // Qt closes a popup on a click outside it.
        if (event->type() == QEvent::Hide && m_showAccount) {
            // The flag is still true just when the popup was closed from outside setShowAccount(),
            // so the state and the signal are caught up here.
            m_showAccount = false;
            emit showAccountChanged();
        }
    }
    return QWidget::eventFilter(watched, event);
}
