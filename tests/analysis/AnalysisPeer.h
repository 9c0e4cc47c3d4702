#pragma once

#include "FakeClock.h"
#include "FakeLoginOperations.h"
#include "ScriptedHttpsServer.h"

#include "signin/CRMLogin.h"

#include <QMutex>
#include <QSemaphore>
#include <QUrl>

#include <memory>
#include <optional>

// An analysis server for view tests: every request gets the current reply; a gated reply is
// held until release(), so a test can act while a request is in flight.
class AnalysisPeer {
public:
    using Reply = ScriptedHttpsServer::Reply;

    AnalysisPeer()
        : m_server(std::make_unique<ScriptedHttpsServer>()) {
        m_server->setHandler([this](const ScriptedHttpsServer::Request &) {
            Reply reply;
            bool gated = false;
            {
                QMutexLocker lock(&m_mutex);
                reply = m_reply;
                gated = m_gated;
            }
            if (gated)
                m_gate.acquire();
            return reply;
        });
    }
    ~AnalysisPeer() {
        m_gate.release(100); // nothing may hold the server's thread when it stops
        m_server.reset();
    }

    ScriptedHttpsServer &server() { return *m_server; }
    QUrl address() const { return m_server->url(QStringLiteral("/api/")); }

    void setReply(const Reply &reply, bool gated = false) {
        QMutexLocker lock(&m_mutex);
        m_reply = reply;
        m_gated = gated;
    }
    // Lets one held request be answered.
    void release() { m_gate.release(); }

private:
    QMutex m_mutex;
    Reply m_reply;
    bool m_gated = false;
    QSemaphore m_gate;
    std::unique_ptr<ScriptedHttpsServer> m_server;
};

// The application's sign-in over operations the test finishes by hand.
struct TestLogin {
    FakeClock clock;
    FakeLoginOperations provider;
    CRMLogin login{provider.operations(), clock};

    // Signs `subject` in at once; `analysisAPI` is the session's analysis server, if any.
    void signIn(const QString &subject, const std::optional<QUrl> &analysisAPI) {
        AuthentikLogin::Session session = makeSession(clock.now(), 3600, 60, subject);
        session.subject = subject;
        session.analysisAPI = analysisAPI;
        login.signIn();
        provider.signIns.back()->succeed(session);
        deliver();
    }
};
