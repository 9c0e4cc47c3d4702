#include "EnumName.h"
#include "OwnProcess.h"
#include "ScriptedHttpsServer.h"
#include "TestEnvironment.h"
#include "net/CancellationError.h"
#include "platform/BundleLocations.h"
#include "platform/InstallationError.h"
#include "signin/AuthentikLogin.h"

#include <QSemaphore>
#include <QSslConfiguration>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <dlfcn.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

using namespace std::chrono_literals;
using Reply = ScriptedHttpsServer::Reply;

Q_DECLARE_METATYPE(ScriptedHttpsServer::Reply)

namespace {

// A record the provider might send: one required text.
struct Sample {
    QString name;
    static Sample decode(const JsonReader &json) { return {json.string(QStringLiteral("name"))}; }
};

HttpsClient::Options trustingTestCA(std::chrono::milliseconds idle = 10s,
                                    std::chrono::milliseconds whole = 20s) {
    return {ScriptedHttpsServer::authorities(), idle, whole};
}

// The body {"name":"x","pad":"…"} padded to exactly `size` bytes.
QByteArray jsonOfSize(qsizetype size) {
    const QByteArray frame = "{\"name\":\"x\",\"pad\":\"\"}";
    return "{\"name\":\"x\",\"pad\":\"" + QByteArray(size - frame.size(), 'a') + "\"}";
}

// How a call ended, in words the tables can name.
template <typename Call>
QString outcome(Call call) {
    try {
        call();
        return QStringLiteral("ok");
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const InstallationError &error) {
        return error.kind() == InstallationError::missing ? QStringLiteral("missing module")
                                                          : QStringLiteral("other installation");
    } catch (const LoginError &error) {
        return enumName(error.kind());
    } catch (const HttpsClient::Failure &failure) {
        return enumName(failure.kind());
    }
    return QStringLiteral("unknown");
}

HttpsClient::Request get(const QUrl &url) {
    HttpsClient::Request request;
    request.url = url;
    return request;
}

// Holds the end of a thread: armed on it, the thread stops in its end (after its QThread has been
// waited for, before the system takes back what the thread kept) until `go` is released.
struct HeldThreadEnd {
    std::atomic<pid_t> thread{0};
    QSemaphore ending;
    QSemaphore go;

    void arm() {
        struct Hold {
            HeldThreadEnd *end = nullptr;
            ~Hold() {
                if (!end)
                    return;
                end->ending.release();
                end->go.tryAcquire(1, 60000);
            }
        };
        static thread_local Hold hold;
        hold.end = this;
        thread = pid_t(::gettid());
    }

    // Whether the thread is gone, waiting up to a minute for it.
    bool waitForTheEnd() const {
        const QString task = QStringLiteral("/proc/self/task/%1").arg(thread.load());
        return QTest::qWaitFor([&] { return !QFileInfo::exists(task); }, 60000);
    }
};

HeldThreadEnd serverThreadEnd;

} // namespace

class HttpsClientTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        QVERIFY2(!ScriptedHttpsServer::caCertificates().isEmpty(),
                 "CRM_TEST_CA_CERT is not set: start the test services");
    }

    void providerAnswers_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("idleMilliseconds");
        QTest::addColumn<QString>("expected");
        const int patient = 10000;
        const int impatient = 300;
        const QByteArray sample = "{\"name\": \"Ирина\"}";
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        row("200 with JSON") << Reply::json(sample) << patient << "ok";
        row("unknown keys ignored")
            << Reply::json("{\"name\":\"x\",\"more\":[1,{}]}") << patient << "ok";
        row("201") << Reply::json(sample, 201) << patient << "response";
        row("204") << Reply::withBody(204, {}, "application/json") << patient << "response";
        row("400") << Reply::json(sample, 400) << patient << "response";
        row("401") << Reply::json(sample, 401) << patient << "response";
        row("404") << Reply::json(sample, 404) << patient << "response";
        row("500") << Reply::json(sample, 500) << patient << "response";
        row("302") << Reply::redirect(302, "/elsewhere") << patient << "response";
        row("HTML page") << Reply::withBody(200, "<html><body>Вход</body></html>", "text/html")
                         << patient << "response";
        row("field missing") << Reply::json("{\"title\":\"x\"}") << patient << "response";
        row("field of wrong type") << Reply::json("{\"name\":5}") << patient << "response";
        row("body of exactly the limit") << Reply::json(jsonOfSize(1048576)) << patient << "ok";
        row("one byte over the limit") << Reply::json(jsonOfSize(1048577)) << patient << "response";
        Reply unannounced = Reply::json(jsonOfSize(1048577));
        unannounced.contentLength = false;
        row("over the limit without a length") << unannounced << patient << "response";
        row("endless body") << Reply::json(QByteArray(64 * 1024, ' ')).streamEndlessly() << patient
                            << "response";
        row("closed before answering")
            << Reply::json(sample).closeAfter(0) << patient << "provider";
        row("closed inside the body")
            << Reply::json(jsonOfSize(4000)).closeAfter(1000) << patient << "provider";
        row("no answer at all") << Reply::stall() << impatient << "provider";
        row("stalled inside the body")
            << Reply::json(jsonOfSize(4000)).stallAfter(1000) << impatient << "provider";
        // Each piece comes well within the idle limit, so only a whole-request limit could end it.
        row("slow but steady") << Reply::json(jsonOfSize(600)).paced(100, 20ms) << 1000 << "ok";
    }
    void providerAnswers() {
        QFETCH(Reply, reply);
        QFETCH(int, idleMilliseconds);
        QFETCH(QString, expected);
        ScriptedHttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.setReply(QStringLiteral("/answer"), reply);
        const auto session = AuthentikLogin::providerSession(
            trustingTestCA(std::chrono::milliseconds(idleMilliseconds)));
        Sample sample;
        QCOMPARE(outcome([&] {
                     sample = AuthentikLogin::request<Sample>(
                         get(server.url(QStringLiteral("/answer"))), *session);
                 }),
                 expected);
        if (expected == u"ok")
            QVERIFY(!sample.name.isEmpty());
        // Nothing is followed. (Qt itself may send a request again once when the connection
        // closed before any byte of an answer.)
        QVERIFY(!server.requests().isEmpty());
        QCOMPARE(server.requests(QStringLiteral("/answer")).size(), server.requests().size());
    }

    // The caller's method, body and headers go out as set, except "Accept"; cookies are neither
    // kept nor sent.
    void requestAsSent() {
        ScriptedHttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.setReply(
            QStringLiteral("/token"),
            Reply::json("{\"name\":\"t\"}").withHeader("Set-Cookie", "sid=secret; Path=/"));
        const auto session = AuthentikLogin::providerSession(trustingTestCA());
        HttpsClient::Request request = get(server.url(QStringLiteral("/token")));
        request.method = "POST";
        request.body =
            AuthentikLogin::form({{"grant_type", "authorization_code"}, {"code", "a b"}}).toUtf8();
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        request.setHeader("Accept", "text/html");
        QCOMPARE(AuthentikLogin::request<Sample>(request, *session).name, QStringLiteral("t"));
        QCOMPARE(AuthentikLogin::request<Sample>(request, *session).name, QStringLiteral("t"));

        const QList<ScriptedHttpsServer::Request> seen = server.requests();
        QCOMPARE(seen.size(), 2);
        for (const ScriptedHttpsServer::Request &received : seen) {
            QCOMPARE(received.method, QByteArray("POST"));
            QCOMPARE(received.body, QByteArray("grant_type=authorization_code&code=a%20b"));
            QCOMPARE(received.header("Content-Type"),
                     QByteArray("application/x-www-form-urlencoded"));
            QCOMPARE(received.headerValues("Accept"), QList<QByteArray>{"application/json"});
            QVERIFY(received.headerValues("Cookie").isEmpty());
        }
    }

    void redirectsAreFinal_data() {
        QTest::addColumn<int>("status");
        for (int status : {301, 302, 303, 307, 308})
            QTest::addRow("%d", status) << status;
    }
    void redirectsAreFinal() {
        QFETCH(int, status);
        ScriptedHttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        const QByteArray target = server.url(QStringLiteral("/target")).toEncoded();
        server.setReply(QStringLiteral("/start"), Reply::redirect(status, target));
        server.setReply(QStringLiteral("/target"), Reply::json("{\"name\":\"followed\"}"));

        HttpsClient http({ScriptedHttpsServer::authorities(), 10s, 20s});
        const HttpsClient::Response response = http.send(get(server.url(QStringLiteral("/start"))));
        QCOMPARE(response.status, status);
        QCOMPARE(response.header("Location"), target);

        QCOMPARE(outcome([&] {
                     AuthentikLogin::request<Sample>(get(server.url(QStringLiteral("/start"))),
                                                     http);
                 }),
                 QStringLiteral("response"));
        QVERIFY(server.requests(QStringLiteral("/target")).isEmpty());
    }

    // A time-out and a cancel end the same wait but are told apart, at both layers.
    void limitsAndCancel_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("idleMilliseconds");
        QTest::addColumn<int>("wholeMilliseconds");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("provider");
        QTest::newRow("idle") << Reply::stall() << 300 << 20000 << false << "idleTimeout"
                              << "provider";
        QTest::newRow("whole request") << Reply::json(jsonOfSize(2000)).paced(10, 50ms) << 2000
                                       << 500 << false << "requestTimeout"
                                       << "provider";
        QTest::newRow("cancel") << Reply::stall() << 20000 << 20000 << true << "cancelled"
                                << "cancelled";
        QTest::newRow("cancel while data flows") << Reply::json(jsonOfSize(4000)).paced(10, 50ms)
                                                 << 20000 << 20000 << true << "cancelled"
                                                 << "cancelled";
    }
    void limitsAndCancel() {
        QFETCH(Reply, reply);
        QFETCH(int, idleMilliseconds);
        QFETCH(int, wholeMilliseconds);
        QFETCH(bool, cancel);
        QFETCH(QString, transport);
        QFETCH(QString, provider);
        ScriptedHttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.setReply(QStringLiteral("/slow"), reply);
        const QUrl url = server.url(QStringLiteral("/slow"));
        const HttpsClient::Options options{ScriptedHttpsServer::authorities(),
                                           std::chrono::milliseconds(idleMilliseconds),
                                           std::chrono::milliseconds(wholeMilliseconds)};

        // Sent in the background, as the program does, so that this thread can cancel.
        auto run = [&](auto call, int requestsBefore) -> QString {
            HttpsClient http(options);
            QFuture<QString> future =
                QtConcurrent::run([&http, call] { return outcome([&] { call(http); }); });
            if (cancel) {
                if (!QTest::qWaitFor([&] { return server.requests().size() > requestsBefore; },
                                     10000))
                    http.cancel(); // let the sender go before failing
                http.cancel();
            }
            future.waitForFinished();
            // Once cancelled, the object refuses at once without contacting anyone.
            if (cancel && (outcome([&] { http.send(get(url)); }) != u"cancelled" ||
                           server.requests().size() != requestsBefore + 1))
                return QStringLiteral("not refused after the cancel");
            return future.result();
        };
        QCOMPARE(run([url](HttpsClient &http) { http.send(get(url)); }, 0), transport);
        QCOMPARE(
            run([url](HttpsClient &http) { AuthentikLogin::request<Sample>(get(url), http); }, 1),
            provider);
    }

    // Only the certificates given to the constructor are trusted: the system store does not know
    // the test CA, and neither the environment nor Qt's process-wide default can add it.
    void trustDoesNotLeak() {
        ScriptedHttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.setReply(QStringLiteral("/x"), Reply::json("{\"name\":\"x\"}"));
        const HttpsClient::Request request = get(server.url(QStringLiteral("/x")));
        auto withSystemStore = [&] {
            return outcome([&] {
                AuthentikLogin::request<Sample>(request, *AuthentikLogin::providerSession());
            });
        };

        QCOMPARE(withSystemStore(), QStringLiteral("provider"));
        QCOMPARE(outcome([&] {
                     AuthentikLogin::request<Sample>(
                         request, *AuthentikLogin::providerSession(trustingTestCA()));
                 }),
                 QStringLiteral("ok"));
        QCOMPARE(withSystemStore(), QStringLiteral("provider"));

        const QByteArray caFile = qgetenv("CRM_TEST_CA_CERT");
        qputenv("SSL_CERT_FILE", caFile);
        qputenv("SSL_CERT_DIR", QFileInfo(QString::fromLocal8Bit(caFile)).path().toLocal8Bit());
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration widened = saved;
        widened.addCaCertificates(ScriptedHttpsServer::caCertificates());
        QSslConfiguration::setDefaultConfiguration(widened);
        const QString leaked = withSystemStore();
        QSslConfiguration::setDefaultConfiguration(saved);
        qunsetenv("SSL_CERT_FILE");
        qunsetenv("SSL_CERT_DIR");
        QCOMPARE(leaked, QStringLiteral("provider"));

        QCOMPARE(outcome([&] {
                     HttpsClient trustingNothing({QByteArray(), 10s, 20s});
                     trustingNothing.send(request);
                 }),
                 QStringLiteral("transport"));
    }

    // Bodies can go to a sink (as a download to a file does); the limit still applies.
    void sink() {
        ScriptedHttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        const QByteArray body = jsonOfSize(300000);
        server.setReply(QStringLiteral("/file"), Reply::json(body));
        server.setReply(QStringLiteral("/endless"),
                        Reply::json(QByteArray(64 * 1024, 'x')).streamEndlessly());
        HttpsClient http({ScriptedHttpsServer::authorities(), 10s, 20s});

        QByteArray received;
        const HttpsClient::Response response =
            http.send(get(server.url(QStringLiteral("/file"))), body.size(),
                      [&](QByteArrayView piece) { received += piece; });
        QCOMPARE(response.status, 200);
        QVERIFY(response.body.isEmpty());
        QCOMPARE(received, body);

        qint64 count = 0;
        QCOMPARE(outcome([&] {
                     http.send(get(server.url(QStringLiteral("/endless"))), 500000,
                               [&](QByteArrayView piece) { count += piece.size(); });
                 }),
                 QStringLiteral("bodyTooLarge"));
        QVERIFY(count <= 500000);

        struct DiskFull {};
        QVERIFY_THROWS_EXCEPTION(DiskFull, http.send(get(server.url(QStringLiteral("/file"))), -1,
                                                     [](QByteArrayView) { throw DiskFull(); }));
    }

    // A server that never ends its head gets no more than the head's bound of memory: the request
    // fails as a transport failure (the provider's usual failure) instead of waiting for a time
    // limit while the head grows.
    void endlessHead() {
        ScriptedHttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.setReply(QStringLiteral("/head"), Reply().streamHeadEndlessly());
        const QUrl url = server.url(QStringLiteral("/head"));
        HttpsClient http({ScriptedHttpsServer::authorities(), 60s, 60s});
        QCOMPARE(outcome([&] { http.send(get(url)); }), QStringLiteral("transport"));
        QCOMPARE(outcome([&] {
                     AuthentikLogin::request<Sample>(
                         get(url), *AuthentikLogin::providerSession(trustingTestCA(60s, 60s)));
                 }),
                 QStringLiteral("provider"));
        QCOMPARE(server.requests(QStringLiteral("/head")).size(), 2);
    }

    // The caller sees status and headers before any body byte is taken, and a body announced
    // longer than the limit stops the transfer before it arrives.
    void headBeforeBody() {
        ScriptedHttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.setReply(QStringLiteral("/error"),
                        Reply::withBody(500, QByteArray(40000, 'x'), "text/plain"));
        // Announces 5000 bytes, sends a little of them and then nothing.
        server.setReply(QStringLiteral("/announced"),
                        Reply::withBody(200, QByteArray(5000, 'x'), "text/plain").stallAfter(300));
        HttpsClient http({ScriptedHttpsServer::authorities(), 20s, 30s});

        qint64 taken = 0;
        int seenStatus = 0;
        const auto sink = [&](QByteArrayView piece) { taken += piece.size(); };
        const auto onlySuccess = [&](const HttpsClient::Response &head) {
            seenStatus = head.status;
            QCOMPARE(head.header("Content-Length"), QByteArray("40000"));
            if (head.status != 200)
                throw LoginError(LoginError::response);
        };
        QCOMPARE(outcome([&] {
                     http.send(get(server.url(QStringLiteral("/error"))), 100, sink, onlySuccess);
                 }),
                 QStringLiteral("response"));
        QCOMPARE(seenStatus, 500);
        QCOMPARE(taken, 0);

        QCOMPARE(
            outcome([&] { http.send(get(server.url(QStringLiteral("/announced"))), 1000, sink); }),
            QStringLiteral("bodyTooLarge"));
        QCOMPARE(taken, 0);

        // Within the limit, the same answer is taken whole.
        const HttpsClient::Response whole =
            http.send(get(server.url(QStringLiteral("/error"))), 40000);
        QCOMPARE(whole.status, 500);
        QCOMPARE(whole.body, QByteArray(40000, 'x'));
    }

    // An answer whose body runs to the end of the connection is whole only when the server ends
    // TLS itself; a bare TCP close, as a cut on the way would make, fails it as cut off, at both
    // layers. With its length announced, an answer needs no such end.
    void bodyUntilTheEnd_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("provider");
        Reply untilTheEnd = Reply::json("{\"name\":\"x\"}");
        untilTheEnd.contentLength = false;
        QTest::newRow("ended by the server") << untilTheEnd << "ok"
                                             << "ok";
        QTest::newRow("bare close") << Reply(untilTheEnd).endWithPlainClose() << "transport"
                                    << "provider";
        Reply longer = Reply::json(jsonOfSize(4000));
        longer.contentLength = false;
        QTest::newRow("bare close inside the body")
            << longer.closeAfter(1000).endWithPlainClose() << "transport"
            << "provider";
        QTest::newRow("length, then a bare close")
            << Reply::json("{\"name\":\"x\"}").endWithPlainClose() << "ok"
            << "ok";
    }
    void bodyUntilTheEnd() {
        QFETCH(Reply, reply);
        QFETCH(QString, transport);
        QFETCH(QString, provider);
        ScriptedHttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.setReply(QStringLiteral("/answer"), reply);
        const QUrl url = server.url(QStringLiteral("/answer"));
        HttpsClient http({ScriptedHttpsServer::authorities(), 10s, 20s});
        QByteArray body;
        QCOMPARE(outcome([&] { body = http.send(get(url)).body; }), transport);
        if (transport == u"ok")
            QCOMPARE(body, reply.body);
        QCOMPARE(outcome([&] {
                     AuthentikLogin::request<Sample>(
                         get(url), *AuthentikLogin::providerSession(trustingTestCA()));
                 }),
                 provider);
    }

    // The whole-request limit holds while a server keeps sending (one-byte chunks without end):
    // a transfer busy with what keeps arriving stops at the limit, not when the stream pauses.
    // The sink's first call outlasts the limit (a slow disk, say); nothing is taken after it.
    void wholeLimitWhileDataKeepsComing() {
        ScriptedHttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        Reply chunks;
        chunks.headers = {{"Transfer-Encoding", "chunked"}};
        chunks.contentLength = false;
        chunks.body = QByteArray("1\r\nx\r\n").repeated(10000);
        server.setReply(QStringLiteral("/chunks"), chunks.streamEndlessly());
        HttpsClient http({ScriptedHttpsServer::authorities(), 60s, 500ms});
        int calls = 0;
        QCOMPARE(outcome([&] {
                     http.send(get(server.url(QStringLiteral("/chunks"))), -1, [&](QByteArrayView) {
                         if (++calls == 1)
                             QThread::msleep(1000);
                     });
                 }),
                 QStringLiteral("requestTimeout"));
        QCOMPARE(calls, 1);
    }

    // A header value that would end its line early never goes out.
    void headerInjectionRefused() {
        ScriptedHttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.setReply(QStringLiteral("/x"), Reply::json("{\"name\":\"x\"}"));
        HttpsClient http({ScriptedHttpsServer::authorities(), 10s, 20s});
        HttpsClient::Request request = get(server.url(QStringLiteral("/x")));
        request.setHeader("Authorization", "Bearer a\r\nX-Injected: 1");
        QCOMPARE(outcome([&] { http.send(request); }), QStringLiteral("transport"));
        QVERIFY(server.requests().isEmpty());
    }

    void withoutOpenSsl_data() {
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<bool>("unusable");
        QTest::addColumn<QString>("text");
        const QString unavailable =
            QStringLiteral("вход в систему и проверка обновлений недоступны");
        QTest::newRow("libcrypto missing")
            << QStringLiteral("libcrypto.so") << false
            << QStringLiteral("Не найдена системная библиотека libcrypto.so.3: %1. Установите "
                              "пакет libssl3.")
                   .arg(unavailable);
        QTest::newRow("libssl missing")
            << QStringLiteral("libssl.so") << false
            << QStringLiteral("Не найдена системная библиотека libssl.so.3: %1. Установите пакет "
                              "libssl3.")
                   .arg(unavailable);
        QTest::newRow("libssl of no use")
            << QStringLiteral("libssl.so") << true
            << QStringLiteral("Системные библиотеки libssl.so.3 и libcrypto.so.3 повреждены или "
                              "другой версии: %1. Переустановите пакет libssl3.")
                   .arg(unavailable);
    }
    // A system whose OpenSSL libraries are missing (for the whole process, Qt's TLS included)
    // or of no use: every request fails naming the library and its package, never as a network
    // problem, and each tries again. The libraries are opened once per process, so the requests
    // run in a process of their own: this test program, asked for this row alone.
    void withoutOpenSsl() {
        QFETCH(QString, hidden);
        QFETCH(bool, unusable);
        QFETCH(QString, text);
        if (qEnvironmentVariableIsSet("CRM_TEST_WITHOUT_OPENSSL")) {
            HttpsClient http({{}, 10s, 20s});
            const QUrl url(QStringLiteral("https://127.0.0.1:9/x"));
            for (int attempt = 0; attempt < 2; ++attempt) {
                QString seen = QStringLiteral("a request went through");
                try {
                    http.send(get(url));
                } catch (const InstallationError &error) {
                    seen = error.localizedDescription();
                } catch (const std::exception &error) {
                    seen = QString::fromUtf8(error.what());
                }
                QCOMPARE(seen, text);
            }
            QCOMPARE(outcome([&] { AuthentikLogin::request<Sample>(get(url), http); }),
                     QStringLiteral("other installation"));
            return;
        }
        // Of no use: a libssl that loads but has none of its functions.
        const QProcessEnvironment environment = unusable ? OwnProcess::emptyingLibraries({hidden})
                                                         : OwnProcess::hidingLibraries({hidden});
        const OwnProcess child = OwnProcess::run(QStringLiteral("CRM_TEST_WITHOUT_OPENSSL"),
                                                 QStringLiteral("1"), environment);
        CRM_VERIFY_PASSED(child);
    }

    // The test server's thread releases its state in libcrypto before its QThread is waited for:
    // a thread that ends after libcrypto's cleanup at the process's end would leave it behind,
    // which LeakSanitizer reports. That order, a matter of chance at an ordinary end, is made
    // here every time, in a process of its own since libcrypto is cleaned up once.
    void serverThreadLeavesNoLibcryptoState() {
#ifndef __SANITIZE_ADDRESS__
        QSKIP("Needs LeakSanitizer: a build with CRM_SANITIZE=address.");
#else
        if (!qEnvironmentVariableIsSet("CRM_TEST_SERVER_THREAD_END")) {
            const OwnProcess child =
                OwnProcess::run(QStringLiteral("CRM_TEST_SERVER_THREAD_END"), QStringLiteral("1"));
            CRM_VERIFY_PASSED(child);
            return;
        }
        {
            ScriptedHttpsServer server;
            QVERIFY2(server.isListening(), qPrintable(server.errorString()));
            server.setHandler([](const ScriptedHttpsServer::Request &) {
                serverThreadEnd.arm();
                return Reply::json(R"({"name":"x"})");
            });
            HttpsClient http(trustingTestCA());
            QCOMPARE(http.send(get(server.url(QStringLiteral("/x")))).status, 200);
        }
        QVERIFY(serverThreadEnd.ending.tryAcquire(1, 60000));
        void *library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        QVERIFY(library);
        auto cleanup = reinterpret_cast<void (*)()>(::dlsym(library, "OPENSSL_cleanup"));
        QVERIFY(cleanup);
        cleanup();
        ::dlclose(library);
        serverThreadEnd.go.release();
        QVERIFY(serverThreadEnd.waitForTheEnd());
        QCOMPARE(__lsan_do_recoverable_leak_check(), 0);
#endif
    }

    // An installation without the transport module: every request, the sign-in's too, fails as
    // the broken installation it is (never as a network problem), and nothing crashes. The
    // module is opened once per process, so the requests run in a process of their own: this
    // test program, asked for this test alone.
    void withoutTheTransportModule() {
        if (qEnvironmentVariableIsSet("CRM_TEST_WITHOUT_TRANSPORT")) {
            QTemporaryDir bundle;
            BundleLocations::setRootForTesting(bundle.path());
            ScriptedHttpsServer server;
            QVERIFY2(server.isListening(), qPrintable(server.errorString()));
            server.setReply(QStringLiteral("/x"), Reply::json("{\"name\":\"x\"}"));
            HttpsClient http({ScriptedHttpsServer::authorities(), 10s, 20s});
            for (int attempt = 0; attempt < 2; ++attempt)
                QCOMPARE(outcome([&] { http.send(get(server.url(QStringLiteral("/x")))); }),
                         QStringLiteral("missing module"));
            QCOMPARE(outcome([&] {
                         AuthentikLogin::request<Sample>(get(server.url(QStringLiteral("/x"))),
                                                         http);
                     }),
                     QStringLiteral("missing module"));
            try {
                http.send(get(server.url(QStringLiteral("/x"))));
                QFAIL("a request went through without the transport module");
            } catch (const InstallationError &error) {
                QCOMPARE(error.localizedDescription(),
                         QStringLiteral("Установка программы повреждена: нет файла «") +
                             bundle.path() +
                             QStringLiteral("/libexec/corvane-crm/https-transport.so». "
                                            "Переустановите программу."));
            }
            QVERIFY(server.requests().isEmpty());
            http.cancel();
            QCOMPARE(outcome([&] { http.send(get(server.url(QStringLiteral("/x")))); }),
                     QStringLiteral("cancelled"));
            return;
        }
        const OwnProcess child =
            OwnProcess::run(QStringLiteral("CRM_TEST_WITHOUT_TRANSPORT"), QStringLiteral("1"));
        CRM_VERIFY_PASSED(child);
        // Logged once, however many requests met it.
        QCOMPARE(child.output.count("corvane.module: Refused the module"), 1);
    }
};

QTEST_GUILESS_MAIN(HttpsClientTest)
#include "tst_httpsclient.moc"
