#pragma once

#include "update/CRMUpdate.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class UpdateCancellation;

// The update sheet: checks the server as soon as it is shown, offers a newer release, downloads
// and verifies it and hands the package to the desktop's package installer, then closes. Every
// failure ends in the status line. Open it with open(); each opening needs a fresh dialog.
class CRMUpdateView : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(bool downloadRequested READ downloadRequested WRITE setDownloadRequested NOTIFY
                   downloadRequestedChanged)

public:
    // Opens a local file in the program the desktop chooses for it; false when refused.
    using Opener = std::function<bool(const QString &path)>;

    explicit CRMUpdateView(QWidget *parent = nullptr);
    // For tests: another server and another way of opening the package.
    CRMUpdateView(CRMUpdate::Server server, Opener opener, QWidget *parent = nullptr);
    ~CRMUpdateView() override;

    QString status() const { return m_status; }
    bool working() const { return m_working; }
    bool downloadRequested() const { return m_downloadRequested; }
    void setDownloadRequested(bool requested);
    const std::optional<CRMUpdate::Release> &release() const { return m_release; }
    QString installed() const { return m_installed; }

    void done(int result) override;

signals:
    void statusChanged();
    void workingChanged();
    void downloadRequestedChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void check();
    void install(const CRMUpdate::Release &release);
    void setStatus(const QString &status);
    void setWorking(bool working);
    void showFailure(std::exception_ptr error);
    void refresh();

    CRMUpdate::Server m_server;
    Opener m_opener;
    std::optional<CRMUpdate::Release> m_release;
    QString m_status = QStringLiteral("Проверяю наличие обновлений…");
    bool m_working = true;
    bool m_downloadRequested = false;
    const QString m_installed;
    bool m_checkStarted = false;
    std::shared_ptr<UpdateCancellation> m_checkTask;
    std::shared_ptr<UpdateCancellation> m_installTask;

    QProgressBar *m_spinner = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_installButton = nullptr;
};
