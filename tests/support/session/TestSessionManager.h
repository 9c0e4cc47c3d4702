#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;

// A desktop's session manager for the tests, speaking the X session management protocol (XSMP,
// libSM and libICE's manager side) on local sockets only: the program under test is its client
// when it runs on the xcb platform with SESSION_MANAGER set to address(). The test plays the
// desktop: a checkpoint or a logout (saveYourself()), then the session's end (die()). It grants
// interaction whenever a client asks, and a client's "cancel the logout" ends the shutdown for
// every client (ShutdownCancelled), as a desktop's manager does. Runs on the event loop of the
// thread that made it; one at a time per process.
class TestSessionManager : public QObject {
    Q_OBJECT

public:
    TestSessionManager();
    ~TestSessionManager() override;
    TestSessionManager(const TestSessionManager &) = delete;
    TestSessionManager &operator=(const TestSessionManager &) = delete;

    bool isListening() const { return !m_address.isEmpty(); }
    QString errorString() const { return m_error; }
    // The value of SESSION_MANAGER for the clients.
    QString address() const { return m_address; }

    // A client has registered and is still connected.
    bool hasClient() const { return m_client != nullptr; }
    // Asks the client to save itself, both its state and its data (SmSaveBoth): a logout when
    // `shutdown`, else a checkpoint; `interaction`: it may ask the user (SmInteractStyleAny),
    // else it may not (SmInteractStyleNone). Forgets the answers to the save before.
    void saveYourself(bool shutdown, bool interaction);
    // The client's SaveYourselfDone for the last save: whether it saved; none until it answered.
    std::optional<bool> saveDone() const { return m_saveDone; }
    // The client asked to interact with the user during the last save.
    bool interactionAsked() const { return m_interactionAsked; }
    // The client cancelled the logout during the last save.
    bool shutdownCancelled() const { return m_shutdownCancelled; }
    // Ends the session: the client is to end now.
    void die();

private:
    struct Callbacks;
    struct Connection;

    void accept(int listener);
    void process(Connection *connection);
    void forget(Connection *connection);

    QString m_error;
    QString m_address;
    int m_listenerCount = 0;
    void *m_listeners = nullptr; // IceListenObj *
    QList<QSocketNotifier *> m_listening;
    QList<Connection *> m_connections;
    void *m_client = nullptr; // SmsConn of the registered client
    std::optional<bool> m_saveDone;
    bool m_interactionAsked = false;
    bool m_shutdownCancelled = false;
};
