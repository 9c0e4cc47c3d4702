/*
 * Runs an update in two background steps, a check and then a download, and reports both in one
 * dialog. The first showing starts check(), which stores a release if there is one; the install
 * button then sets the download request, and install() fetches the package and hands it to the
 * opener. Each step has a cancellation object shared between dialog and worker, and closing or
 * destroying the dialog cancels both. Results pass through setStatus() and setWorking(), which
 * redraw through refresh().
 */
#include "CRMUpdateView.h"

#include "update/DownloadedPackage.h"
#include "update/UpdateCancellation.h"

#include "platform/BackgroundTasks.h"
#include "platform/BundleLocations.h"
#include "platform/InstallationError.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The default opener. The result says whether the desktop accepted the request, not how the
// installation went.
bool openWithDesktop(const QString &path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QByteArray readKey(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError::withText(file.errorString(), path);
    // readAll() has no way to report a failure and may return only part of the data, so the file's
    // error state is checked before the bytes are used as a key.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SystemError::withText(file.errorString(), path);
    return bytes;
}

} // namespace

CRMUpdateView::CRMUpdateView(QWidget *parent)
    : CRMUpdateView(CRMUpdate::Server{}, openWithDesktop, parent) {}

// The server and the opener are parameters, so a caller can replace both; the public constructor
// without them uses a default Server and the desktop.
CRMUpdateView::CRMUpdateView(CRMUpdate::Server server, Opener opener, QWidget *parent)
    : QDialog(parent)
    , m_server(std::move(server))
    , m_opener(std::move(opener))
    , m_installed(QCoreApplication::applicationVersion()) {
    setWindowTitle(QStringLiteral("Обновление Corvane CRM"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    // Ties the dialog's size to its contents, so it grows and shrinks as the status wraps or the
    // install button comes and goes.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *title = new QLabel(QStringLiteral("Обновление Corvane CRM"), this);
    title->setObjectName(QStringLiteral("title"));
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.2);
    title->setFont(headline);
    layout->addWidget(title, 0, Qt::AlignLeft);

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(10);
    m_spinner = new QProgressBar(this);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(48);
    statusRow->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    // What is left of the 440 after two margins of 24, the spinner's 48 and the spacing of 10:
    // 334. A fixed width gives the wrapped text a definite height.
    m_statusLabel->setFixedWidth(440 - 2 * 24 - 48 - 10);
    statusRow->addWidget(m_statusLabel, 1, Qt::AlignVCenter);
    layout->addLayout(statusRow);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName(QStringLiteral("close"));
    // Return must never close the dialog; Escape does through QDialog.
    m_closeButton->setAutoDefault(false);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_closeButton);
    m_installButton = new QPushButton(QStringLiteral("Скачать и установить"), this);
    m_installButton->setObjectName(QStringLiteral("install"));
    m_installButton->setDefault(true);
    connect(m_installButton, &QPushButton::clicked, this, [this] { setDownloadRequested(true); });
    buttons->addWidget(m_installButton);
    layout->addLayout(buttons);

    refresh();
}

// The workers hold their own reference to the cancellation object, so it outlives the dialog and
// they can still see the request to stop.
CRMUpdateView::~CRMUpdateView() {
    if (m_checkTask)
        m_checkTask->cancel();
    if (m_installTask)
        m_installTask->cancel();
}

void CRMUpdateView::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Showing the dialog again does not repeat the check; the earlier result stays.
    if (!m_checkStarted) {
        m_checkStarted = true;
        check();
    }
}

// accept() and reject() both end here, so the close button, Escape and a finished installation
// share this cancellation.
void CRMUpdateView::done(int result) {
    // Whatever still runs belongs to a dialog nobody looks at any more.
    if (m_checkTask)
        m_checkTask->cancel();
    if (m_installTask)
        m_installTask->cancel();
    QDialog::done(result);
}

// Any change of the request first cancels and drops the current download. A download starts only
// on a change to true with a release already found.
void CRMUpdateView::setDownloadRequested(bool requested) {
    if (m_downloadRequested == requested)
        return;
    m_downloadRequested = requested;
    if (m_installTask)
        m_installTask->cancel();
    m_installTask.reset();
    emit downloadRequestedChanged();
    if (m_downloadRequested && m_release)
        install(*m_release);
}

void CRMUpdateView::check() {
    const QString keyPath = BundleLocations::resource(QStringLiteral("update-public-key.der"));
    auto task = std::make_shared<UpdateCancellation>();
    m_checkTask = task;
    // The worker gets copies of the version, the server and the key path and never touches the
    // dialog. Capturing the shared task keeps the raw pointer passed to available() valid for the
    // whole call.
    BackgroundTasks::run(
        this,
        [task, keyPath, installed = m_installed, server = m_server] {
            // Without the key nothing could be trusted, so the server is not asked at all.
            if (!QFile::exists(keyPath))
                throw CRMUpdate::Failure(CRMUpdate::Failure::signature);
            return CRMUpdate::available(installed, readKey(keyPath), server, task.get());
        },
        [this](std::exception_ptr error, std::optional<CRMUpdate::Release> release) {
            if (error) {
                showFailure(error);
            } else {
                m_release = std::move(release);
                if (m_release) {
                    // SI units count in thousands: 45,300,000 bytes are shown as 45.3 MB, with the
                    // decimal mark of the user's locale.
                    const QString size = QLocale().formattedDataSize(m_release->linuxPackage.size,
                                                                     1, QLocale::DataSizeSIFormat);
                    setStatus(QStringLiteral("Доступна версия ") + m_release->version +
                              QStringLiteral(" (") + size + QStringLiteral(")."));
                } else {
                    setStatus(QStringLiteral("Установлена актуальная версия ") + m_installed +
                              u'.');
                }
            }
            // Comes after m_release is set, so the refresh it causes can reveal the install
            // button. It runs on failure too, to stop the spinner.
            setWorking(false);
        });
}

void CRMUpdateView::install(const CRMUpdate::Release &release) {
    setWorking(true);
    setStatus(QStringLiteral("Скачиваю и проверяю установщик…"));
    auto task = std::make_shared<UpdateCancellation>();
    m_installTask = task;
    BackgroundTasks::run(
        this,
        [task, release, server = m_server] {
            // The package travels to the callback in a shared pointer, so its folder lives until
            // the last holder lets go.
            return std::make_shared<DownloadedPackage>(
                CRMUpdate::download(release, server, task.get()));
        },
        [this, task](std::exception_ptr error, std::shared_ptr<DownloadedPackage> package) {
            if (error) {
                // A cancel can arrive after the download has finished. The flag is tested before
                // the opener, so in that case the installer is not started.
                showFailure(error);
            } else if (task->isCancelled() || !m_opener(package->file())) {
                // `package` removes its folder when dropped here.
                setStatus(CRMUpdate::Failure::text(CRMUpdate::Failure::installer));
            } else {
                package->keep();
                // Reached only once the opener has accepted the file; keep() has to come first,
                // because the desktop may still be reading it after this callback ends.
                accept();
            }
            setWorking(false);
            // Takes the request back, so that after a failure another click counts as a change;
            // otherwise setDownloadRequested(true) would return at once and no retry could start.
            setDownloadRequested(false);
        });
}

// Rethrows the stored exception to choose the text by its type. Anything that matches neither
// named type is reported as a network failure.
void CRMUpdateView::showFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CRMUpdate::Failure &failure) {
        setStatus(failure.localizedDescription());
    } catch (const InstallationError &error) {
        // No network problem: the program itself is broken or was replaced.
        setStatus(error.localizedDescription());
    } catch (...) {
        setStatus(CRMUpdate::Failure::text(CRMUpdate::Failure::network));
    }
}

// The labels are redrawn before the signal goes out, so a listener finds the dialog already
// showing the new text. An unchanged status causes neither.
void CRMUpdateView::setStatus(const QString &status) {
    if (m_status == status)
        return;
    m_status = status;
    refresh();
    emit statusChanged();
}

void CRMUpdateView::setWorking(bool working) {
    if (m_working == working)
        return;
    m_working = working;
    refresh();
    emit workingChanged();
}

// Redraws everything from the stored state, so it may be called at any time. The install button
// needs a found release and no running work, which hides it during the check and the download.
void CRMUpdateView::refresh() {
    m_statusLabel->setText(m_status);
    m_spinner->setVisible(m_working);
    m_closeButton->setText(m_working ? QStringLiteral("Отмена") : QStringLiteral("Закрыть"));
    m_installButton->setVisible(m_release && !m_working);
}
