/*
 * Runs the manager's side of a session on the Qt event loop. Socket notifiers wake accept() for
 * new connections and process() for incoming messages; libICE hands those to libSM, which calls
 * the static callbacks, and these record the client and its answers in the object that `current`
 * points to. Requests go the other way, from saveYourself() and die() straight to the registered
 * client. Answers therefore arrive only while the event loop runs after a request.
 */
#include "TestSessionManager.h"

#include <QSocketNotifier>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

// libICE's transport switch: the manager listens on local sockets, never on the network.
extern "C" void _IceTransNoListen(const char *protocol);

namespace {

// Set by the constructor and cleared by the destructor. libSM is initialized once per process
// while managers come and go, so the callbacks find the living one here instead of through their
// manager data, which is null.
TestSessionManager *current = nullptr; // the manager of this process

// Every client is welcome: the sockets are local, and the client has no ICE authority file.
Bool acceptAnyHost(char *) {
    return True;
}

// The default ends the process when a client's connection breaks: here it only breaks.
void ignoreBrokenConnection(IceConn) {}

} // namespace

// An accepted connection and the notifier that watches its socket. forget() frees the record and
// the notifier but not `ice`, which must already be closed by then.
struct TestSessionManager::Connection {
    IceConn ice;
    QSocketNotifier *notifier;
};

// libSM's calls into the manager, for its one client.
struct TestSessionManager::Callbacks {
    // Runs when a client opens the protocol, before it registers; m_client stays unset until
    // registerClient(). The mask has to name each callback filled in here.
    static Status newClient(SmsConn client, SmPointer, unsigned long *mask, SmsCallbacks *callbacks,
                            char **) {
        std::memset(callbacks, 0, sizeof *callbacks);
        callbacks->register_client.callback = registerClient;
        callbacks->interact_request.callback = interactRequest;
        callbacks->interact_done.callback = interactDone;
        callbacks->save_yourself_request.callback = saveYourselfRequest;
        callbacks->save_yourself_phase2_request.callback = phase2Request;
        callbacks->save_yourself_done.callback = saveYourselfDone;
        callbacks->close_connection.callback = closeConnection;
        callbacks->set_properties.callback = setProperties;
        callbacks->delete_properties.callback = deleteProperties;
        callbacks->get_properties.callback = getProperties;
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
                SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask |
                SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
        (void)client;
        // A nonzero status accepts the client.
        return 1;
    }
    static Status registerClient(SmsConn client, SmPointer, char *previousId) {
        // The callback owns this string. A client that offers an earlier id still gets a new one.
        std::free(previousId);
        char *id = SmsGenerateClientID(client);
        const Status registered = SmsRegisterClientReply(client, id);
        std::free(id);
        // Only a client that received its id becomes the target of saveYourself() and die(); a
        // later registration takes the place of an earlier one.
        if (registered && current)
            current->m_client = client;
        return registered;
    }
    static void interactRequest(SmsConn client, SmPointer, int) {
        if (current)
            current->m_interactionAsked = true;
        SmsInteract(client);
    }
    static void interactDone(SmsConn client, SmPointer, Bool cancelShutdown) {
        if (!cancelShutdown)
            return;
        if (current)
            current->m_shutdownCancelled = true;
        SmsShutdownCancelled(client);
    }
    // A save that the client itself asks for is left unanswered; saves start from saveYourself().
    static void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
    // Phase 2 is granted at once, without waiting for other clients to finish their first phase.
    static void phase2Request(SmsConn client, SmPointer) { SmsSaveYourselfPhase2(client); }
    static void saveYourselfDone(SmsConn, SmPointer, Bool success) {
        // Storing false still fills the optional, so a failed save differs from one not yet
        // answered.
        if (current)
            current->m_saveDone = success;
    }
    static void closeConnection(SmsConn client, SmPointer, int count, char **reasons) {
        SmFreeReasons(count, reasons);
        // Fetched first, because SmsCleanUp() frees the client it is read from.
        IceConn ice = SmsGetIceConnection(client);
        if (current && current->m_client == client)
            current->m_client = nullptr;
        SmsCleanUp(client);
        // Without negotiation the close does not wait for the peer's consent. As this runs inside
        // IceProcessMessages(), that call then reports the connection closed, and process() drops
        // the record.
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
    }
    // The callback owns the array and each property in it. Nothing is kept, which is why
    // getProperties() answers with an empty list.
    static void setProperties(SmsConn, SmPointer, int count, SmProp **properties) {
        for (int i = 0; i < count; ++i)
            SmFreeProperty(properties[i]);
        std::free(properties);
    }
    static void deleteProperties(SmsConn, SmPointer, int count, char **names) {
        for (int i = 0; i < count; ++i)
            std::free(names[i]);
        std::free(names);
    }
    static void getProperties(SmsConn client, SmPointer) {
        SmsReturnProperties(client, 0, nullptr);
    }
};

// On failure it leaves m_address empty, so isListening() is false and errorString() names the call
// that failed.
TestSessionManager::TestSessionManager() {
    Q_ASSERT(!current);
    current = this;
    char error[256] = {};
    // Once per process: it registers the protocol with libICE.
    static const bool initialized = [&error] {
        // A client that went away (a program that ended) breaks its connection when written
        // to, rather than the test program.
        std::signal(SIGPIPE, SIG_IGN);
        IceSetIOErrorHandler(ignoreBrokenConnection);
        // Has to come before IceListenForConnections(), which opens the transports still enabled.
        _IceTransNoListen("tcp");
        return SmsInitialize("CorvaneCRMTests", "1", Callbacks::newClient, nullptr, acceptAnyHost,
                             sizeof error, error) != 0;
    }();
    if (!initialized) {
        m_error = QStringLiteral("SmsInitialize: ") + QString::fromLocal8Bit(error);
        return;
    }
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&m_listenerCount, &listeners, sizeof error, error)) {
        m_error = QStringLiteral("IceListenForConnections: ") + QString::fromLocal8Bit(error);
        return;
    }
    m_listeners = listeners;
    for (int i = 0; i < m_listenerCount; ++i) {
        // Covers the ICE connection set-up; the same function given to SmsInitialize() covers the
        // session protocol opened on top of it.
        IceSetHostBasedAuthProc(listeners[i], acceptAnyHost);
        auto *notifier = new QSocketNotifier(IceGetListenConnectionNumber(listeners[i]),
                                             QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, i] { accept(i); });
        m_listening << notifier;
    }
    // One string listing the address of every listener, in the form SESSION_MANAGER takes; the
    // caller frees it.
    char *ids = IceComposeNetworkIdList(m_listenerCount, listeners);
    m_address = QString::fromLocal8Bit(ids);
    std::free(ids);
}

TestSessionManager::~TestSessionManager() {
    // The client goes before its connection, since libSM's clean-up still uses the ICE connection
    // beneath it.
    if (m_client)
        SmsCleanUp(static_cast<SmsConn>(m_client));
    for (Connection *connection : std::as_const(m_connections)) {
        // The notifier goes before the close, so it never watches a closed descriptor.
        delete connection->notifier;
        IceSetShutdownNegotiation(connection->ice, False);
        IceCloseConnection(connection->ice);
        delete connection;
    }
    // These are also children of this object, but QObject would delete them only after the
    // listening sockets below are closed.
    qDeleteAll(m_listening);
    if (m_listeners)
        IceFreeListenObjs(m_listenerCount, static_cast<IceListenObj *>(m_listeners));
    current = nullptr;
}

void TestSessionManager::saveYourself(bool shutdown, bool interaction) {
    if (!m_client)
        return;
    // Cleared before the request is sent, so what a test reads afterwards belongs to this save.
    // With no client, the earlier answers stay.
    m_saveDone.reset();
    m_interactionAsked = false;
    m_shutdownCancelled = false;
    SmsSaveYourself(static_cast<SmsConn>(m_client), SmSaveBoth, shutdown ? True : False,
                    interaction ? SmInteractStyleAny : SmInteractStyleNone, False);
}

void TestSessionManager::die() {
    // m_client stays set until the client closes its connection or the connection breaks.
    if (m_client)
        SmsDie(static_cast<SmsConn>(m_client));
}

void TestSessionManager::accept(int listener) {
    IceAcceptStatus status;
    IceConn ice = IceAcceptConnection(static_cast<IceListenObj *>(m_listeners)[listener], &status);
    if (!ice)
        return;
    // The ICE handshake is still pending here; process() completes it as the client's messages
    // arrive. The notifier has no parent, so the record must see to its deletion.
    auto *connection = new Connection{ice, nullptr};
    connection->notifier = new QSocketNotifier(IceConnectionNumber(ice), QSocketNotifier::Read);
    connect(connection->notifier, &QSocketNotifier::activated, this,
            [this, connection] { process(connection); });
    m_connections << connection;
}

void TestSessionManager::process(Connection *connection) {
    switch (IceProcessMessages(connection->ice, nullptr, nullptr)) {
    case IceProcessMessagesSuccess:
        return;
    case IceProcessMessagesIOError:
        // The client went without a word (it was killed): what libSM knew of it goes too.
        if (m_client && SmsGetIceConnection(static_cast<SmsConn>(m_client)) == connection->ice) {
            // Same order as in closeConnection(): libSM's client first, then the ICE connection. A
            // connection that never registered a client is only closed.
            SmsCleanUp(static_cast<SmsConn>(m_client));
            m_client = nullptr;
        }
        IceSetShutdownNegotiation(connection->ice, False);
        IceCloseConnection(connection->ice);
        break;
    // libICE has already freed the connection, so `ice` must not be touched again.
    case IceProcessMessagesConnectionClosed:
        break;
    }
    forget(connection);
}

void TestSessionManager::forget(Connection *connection) {
    m_connections.removeOne(connection);
    // process() is called from this notifier's own signal, so it cannot be deleted on the spot.
    // Disabling it keeps it from firing with the freed record before deleteLater() takes effect.
    connection->notifier->setEnabled(false);
    connection->notifier->deleteLater();
    delete connection;
}
