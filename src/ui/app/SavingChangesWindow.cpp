#include "SavingChangesWindow.h"

#include "ui/widgets/BoundedMessage.h"
#include "ui/widgets/BusyIndicator.h"
#include "ui/widgets/SheetButtons.h"
#include "ui/widgets/SheetHeading.h"

#include "controller/LibraryModel.h"
#include "controller/WriteQueue.h"
#include "platform/LocalizedError.h"

#include <QApplication>
#include <QCollator>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Past this many, the list of what would go unsaved names only how many more there are.
constexpr int subjectsNamed = 12;
// The width of the window's content.
constexpr int windowWidth = 420;

} // namespace

void SavingChangesWindow::waitForWrites(LibraryModel &model, Occasion occasion) {
    WriteQueue *writes = model.writes();
    const auto done = [writes, occasion] {
        return !writes->isBusy() || (occasion != Occasion::quit && !writes->stuck().isEmpty());
    };
    if (done())
        return;
    QEventLoop loop;
    connect(writes, &WriteQueue::idle, &loop, &QEventLoop::quit);
    if (occasion == Occasion::quit) {
        // A failed write must not be followed by later ones that build on what never reached
        // the disk: it waits for the user's answer.
        writes->holdFailures();
    } else {
        // The session need not wait for a disk that stopped answering: the program goes on.
        connect(writes, &WriteQueue::changed, &loop, [writes, &loop] {
            if (!writes->stuck().isEmpty())
                loop.quit();
        });
    }
    QTimer appear;
    appear.setSingleShot(true);
    connect(&appear, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (occasion != Occasion::quietSession)
        appear.start(appearDelay);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (done())
        return;

    SavingChangesWindow window(model, QApplication::activeWindow());
    window.show();
    loop.exec();
}

SavingChangesWindow::SavingChangesWindow(LibraryModel &model, QWidget *parent)
    : QDialog(parent)
    , m_model(model) {
    setObjectName(QStringLiteral("savingChanges"));
    setWindowTitle(QStringLiteral("Corvane CRM"));
    setWindowModality(Qt::ApplicationModal);
    // It is shown while the program ends: closing it must not start another end.
    setAttribute(Qt::WA_QuitOnClose, false);
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));

    m_heading = new SheetHeading(QString(), this);
    // One width for both states, so that the window does not jump when it starts asking: the
    // message wraps within it.
    m_heading->setFixedWidth(windowWidth);
    m_busy = new BusyIndicator(16, this);
    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    auto *progress = new QHBoxLayout;
    progress->setSpacing(8);
    progress->addWidget(m_busy);
    progress->addWidget(m_count, 1);

    m_problem = new BoundedMessage(8, this);
    m_problem->setFixedWidth(windowWidth);
    m_wait = new QPushButton(this);
    m_wait->setDefault(true);
    SheetButtons::tintTeal(m_wait);
    m_quit = new QPushButton(QStringLiteral("Выйти без сохранения"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_quit);
    buttons->addWidget(m_wait);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(m_heading);
    layout->addLayout(progress);
    layout->addWidget(m_problem);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_wait, &QPushButton::clicked, this, [this] { waitOn(); });
    connect(m_quit, &QPushButton::clicked, this, [this] {
        m_model.writes()->abandon();
        accept();
    });
    m_patience.setSingleShot(true);
    connect(&m_patience, &QTimer::timeout, this, [this] { refresh(); });
    connect(model.writes(), &WriteQueue::changed, this, [this] { refresh(); });
    refresh();
}

void SavingChangesWindow::reject() {
    if (m_asking)
        waitOn();
}

void SavingChangesWindow::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    // Shown centred over the main window, it stays centred as its height follows its state.
    if (isVisible() && event->oldSize().isValid()) {
        const QSize grown = event->size() - event->oldSize();
        move(pos() - QPoint(grown.width() / 2, grown.height() / 2));
    }
}

void SavingChangesWindow::waitOn() {
    WriteQueue *writes = m_model.writes();
    writes->retryHeld();
    m_patience.start(writes->hangTime());
    refresh();
}

QString SavingChangesWindow::subjects(QStringList keys) const {
    QStringList names;
    for (const QString &key : keys)
        names << m_model.writeSubject(key);
    QCollator collation(QLocale(QLocale::Russian, QLocale::Russia));
    collation.setNumericMode(true);
    std::sort(names.begin(), names.end(), collation);
    const qsizetype more = names.size() - subjectsNamed;
    if (more > 0) {
        names.resize(subjectsNamed);
        return names.join(QStringLiteral(", ")) + QStringLiteral(" и ещё %1").arg(more);
    }
    return names.join(QStringLiteral(", "));
}

void SavingChangesWindow::refresh() {
    const WriteQueue *writes = m_model.writes();
    QStringList failed;
    QStringList hung;
    for (const WriteQueue::Stuck &stuck : writes->stuck()) {
        if (stuck.failure)
            failed << LocalizedError::compose(
                QStringLiteral("Не удалось сохранить: %1. ").arg(m_model.writeSubject(stuck.key)),
                *stuck.failure);
        else
            hung << stuck.key;
    }
    m_asking = !failed.isEmpty() || (!hung.isEmpty() && !m_patience.isActive());

    m_heading->setText(m_asking ? QStringLiteral("Не все изменения сохранены")
                                : QStringLiteral("Сохраняю изменения…"));
    m_heading->setAccessibleName(m_heading->text());
    m_count->setText(QStringLiteral("Осталось сохранить: %1").arg(writes->pendingCount()));
    // The count stays while it asks: the writes that still go on are the user's to wait for.
    m_busy->setVisible(!m_asking);
    m_problem->setVisible(m_asking);
    m_wait->setVisible(m_asking);
    m_quit->setVisible(m_asking);
    if (!m_asking)
        return;

    QStringList lines = failed;
    if (!hung.isEmpty())
        lines << QStringLiteral("Диск не отвечает, не завершается сохранение: %1.")
                     .arg(subjects(hung));
    lines << QStringLiteral("Если выйти сейчас, не будут сохранены изменения: %1.")
                 .arg(subjects(writes->pendingKeys()));
    m_problem->setText(lines.join(QStringLiteral("\n\n")));
    m_wait->setText(failed.isEmpty() ? QStringLiteral("Ждать") : QStringLiteral("Повторить"));
    if (!m_wait->hasFocus() && !m_quit->hasFocus())
        m_wait->setFocus();
}
