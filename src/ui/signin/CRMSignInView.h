#pragma once

#include <QWidget>

class CRMLogin;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;

// The whole content of the main window while nobody is signed in: the browser sign-in, its
// progress with a way to abandon it, and the last failure.
class CRMSignInView : public QWidget {
    Q_OBJECT

public:
    explicit CRMSignInView(CRMLogin *login, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateState();
    void updateColours();

    CRMLogin *m_login;
    QLabel *m_icon;
    QLabel *m_subtitle;
    QWidget *m_progress;
    QPushButton *m_cancelButton;
    QLabel *m_message;
    QPushButton *m_signInButton;
    QShortcut *m_cancelShortcut;
    QShortcut *m_returnShortcut;
    QShortcut *m_enterShortcut;
};
