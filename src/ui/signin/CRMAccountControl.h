#pragma once

#include <QWidget>

class CRMLogin;
class QFrame;
class QLabel;
class QPushButton;

// The signed-in account in the sidebar: a button with the account's name that opens a popover
// with its role, its groups and the sign-out. Shows nothing while there is no session.
class CRMAccountControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool showAccount READ showAccount WRITE setShowAccount NOTIFY showAccountChanged)

public:
    explicit CRMAccountControl(CRMLogin *login, QWidget *parent = nullptr);

    // Whether the account popover is shown.
    bool showAccount() const { return m_showAccount; }
    void setShowAccount(bool show);

signals:
    void showAccountChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateAccount();
    void updateButtonText();
    void placePopover();

    CRMLogin *m_login;
    bool m_showAccount = false;
    QString m_name;
    QPushButton *m_button;
    QFrame *m_popover;
    QLabel *m_nameLabel;
    QLabel *m_roleLabel;
    QLabel *m_groupsLabel;
    QPushButton *m_signOutButton;
};
