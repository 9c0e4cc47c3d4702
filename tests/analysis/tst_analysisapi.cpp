/*
 * Drives AnalysisAPI against a scripted HTTPS server and checks both the request that reaches the
 * server and the way each reply ends for the caller. A test sets the peer's answer, points a
 * sign-in session at it with sessionFor(), opens a transport with testTransport() and sends.
 * Failures become strings through outcome(), so one table can hold good and bad endings side by
 * side. Report tests start from sampleReport() and alter it before it is served or encoded.
 */
#include "AnalysisFixtures.h"
#include "PatientWaits.h"
#include "ScriptedHttpsServer.h"
#include "TestEnvironment.h"

#include "analysis/AnalysisAPI.h"

#include <QTcpServer>
#include <QtConcurrent>
#include <QtTest>

using Reply = ScriptedHttpsServer::Reply;

// Test columns travel through Qt's meta-type system, so the two column types used below are
// declared to it.
Q_DECLARE_METATYPE(ScriptedHttpsServer::Reply)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Both texts include the prefix that outcome() puts before the message, so they can be compared
// with its whole result.
const QString generic = QStringLiteral("api: Не удалось выполнить запрос к серверу анализа.");
const QString invalid = QStringLiteral("invalidReply: Сервер анализа вернул неверный ответ.");

// The options come from AnalysisAPI itself instead of being put together here, so the tests run
// with the transport settings it chooses; the scripted server's authorities are passed in for its
// HTTPS certificate.
HttpsClient::Options testTransport() {
    return AnalysisAPI::serverOptions(ScriptedHttpsServer::authorities());
}

// With std::nullopt the result is a signed-in session that has no analysis server.
AuthentikLogin::Session sessionFor(std::optional<QUrl> api) {
    AuthentikLogin::Session session;
    // The non-ASCII letter lets requestShape() check that the token goes into the header as UTF-8.
    session.accessToken = QStringLiteral("token-Ωmega.42");
    session.analysisAPI = std::move(api);
    session.subject = QStringLiteral("subject-1");
    return session;
}

// {"templates":[],"pad":"…"} padded to exactly `size` bytes.
QByteArray templatesOfSize(qsizetype size) {
    // The frame is 25 bytes long, so a size of 100 gives 75 letters of padding. Sizes below 25
    // can't be reached.
    const QByteArray frame = "{\"templates\":[],\"pad\":\"\"}";
    return "{\"templates\":[],\"pad\":\"" + QByteArray(size - frame.size(), 'a') + "\"}";
}

} // namespace

class TestAnalysisAPI : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void requestShape_data();
    void requestShape();
    void requestBodyKeepsItsOrder();
    void missingAddressSendsNothing();
    void replies_data();
    void replies();
    void redirectIsNotFollowed();
    void reportDecoding_data();
    void reportDecoding();
    void reportRoundTrip();
    void cancelStopsRequestInFlight();
    void refusedConnection();

private:
    // A fresh peer for each test, so its record holds only that test's requests.
    std::unique_ptr<ScriptedHttpsServer> m_peer;
};

void TestAnalysisAPI::initTestCase() {
    TestEnvironment::prepare();
}

// Qt Test runs this before each data row too, so one row can't see the requests of another. If the
// check fails, the test function is skipped.
void TestAnalysisAPI::init() {
    m_peer = std::make_unique<ScriptedHttpsServer>();
    QVERIFY2(m_peer->isListening(), qPrintable(m_peer->errorString()));
}

void TestAnalysisAPI::requestShape_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<QByteArray>>("body");
    QTest::addColumn<QByteArray>("target");

    const std::optional<QByteArray> none;
    const QByteArray json = R"({"template_id":"t"})";
    // The base and the path must be joined by exactly one slash: "/api" and "/api/" both lead to
    // "/api/v1/templates", and an empty base leads to "/v1/templates".
    QTest::newRow("GET, base without slash")
        << "/api"
        << "v1/templates" << none << QByteArray("/api/v1/templates");
    QTest::newRow("GET, base with slash")
        << "/api/"
        << "v1/templates" << none << QByteArray("/api/v1/templates");
    QTest::newRow("GET, bare host") << ""
                                    << "v1/templates" << none << QByteArray("/v1/templates");
    QTest::newRow("POST") << "/api"
                          << "v1/analyze" << std::optional(json) << QByteArray("/api/v1/analyze");
    // The path is encoded as path text. Left as they are, "?" would start a query and "#" a
    // fragment, and the server would see a shorter path; "%" becomes "%25" so that it isn't read
    // as the start of an escape.
    QTest::newRow("component encoded") << "/api/"
                                       << "v1/admin/templates/a b?#%" << none
                                       << QByteArray("/api/v1/admin/templates/a%20b%3F%23%25");
}

void TestAnalysisAPI::requestShape() {
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(std::optional<QByteArray>, body);
    QFETCH(QByteArray, target);

    m_peer->setHandler([](const auto &) { return Reply::json(R"({"templates":[]})"); });
    const auto session = sessionFor(m_peer->url(base));
    const auto http = AnalysisAPI::session(testTransport());
    // send() hands back the body as received, without decoding it.
    QCOMPARE(AnalysisAPI::send(path, session, body, *http), QByteArray(R"({"templates":[]})"));

    const auto requests = m_peer->requests();
    QCOMPARE(requests.size(), 1);
    const auto &request = requests.first();
    QCOMPARE(request.target, target);
    // The presence of a body alone selects the method: POST with one, GET without.
    QCOMPARE(request.method, body ? QByteArray("POST") : QByteArray("GET"));
    // Comparing the whole list of values also catches a header that was sent twice.
    QCOMPARE(request.headerValues("Authorization"),
             QList<QByteArray>{QStringLiteral("Bearer token-Ωmega.42").toUtf8()});
    // A request without a body must not announce a content type.
    QCOMPARE(request.headerValues("Content-Type"),
             body ? QList<QByteArray>{"application/json"} : QList<QByteArray>{});
    QCOMPARE(request.body, body.value_or(QByteArray()));
    QCOMPARE(request.header("Cookie"), QByteArray());
}

void TestAnalysisAPI::requestBodyKeepsItsOrder() {
    const AnalysisAPI::Request request{QStringLiteral("t-1"), QStringLiteral("Встреча \"А\""),
                                       QStringLiteral("Анна: привет\nБорис: да"),
                                       QStringLiteral("2026-06-01"),
                                       QStringLiteral("transcript.txt")};
    // The bytes are compared, not parsed JSON, because QJsonObject would lose the order of the
    // members. The sample also shows quotes and a line break being escaped while Cyrillic text
    // stays plain UTF-8.
    QCOMPARE(request.encode(),
             QStringLiteral("{\"template_id\":\"t-1\",\"title\":\"Встреча \\\"А\\\"\","
                            "\"transcript\":\"Анна: привет\\nБорис: да\","
                            "\"meeting_date\":\"2026-06-01\",\"source_file\":\"transcript.txt\"}")
                 .toUtf8());
}

// A missing address has to end the call before any connection is made, so the peer's record stays
// empty even though it is listening.
void TestAnalysisAPI::missingAddressSendsNothing() {
    const auto http = AnalysisAPI::session(testTransport());
    QCOMPARE(outcome([&] {
                 AnalysisAPI::send(QStringLiteral("v1/templates"), sessionFor(std::nullopt), {},
                                   *http);
             }),
             QStringLiteral("notConfigured: Укажите адрес API анализа в параметре analysis_api "
                            "файла authentik.json."));
    QVERIFY(m_peer->requests().isEmpty());
}

// The expected text is what replies() builds: "ok: " with the entries after a success, or the
// string from outcome() after a failure.
void TestAnalysisAPI::replies_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("expected");

    const QByteArray list = R"({"templates":[{"id":"a","title":"Резюме"}],"extra":1})";
    QTest::newRow("200 list") << Reply::json(list) << "ok: a Резюме";
    QTest::newRow("200 empty list") << Reply::json(R"({"templates":[]})") << "ok: ";
    QTest::newRow("200 not JSON") << Reply::withBody(200, "<html>", "text/html") << "decoding";
    QTest::newRow("200 entry without title")
        << Reply::json(R"({"templates":[{"id":"a"}]})") << "decoding";
    // The limit is inclusive: a body of maximumReplySize bytes is still decoded, and the next row
    // with one byte more is refused.
    QTest::newRow("200 of exactly the limit")
        << Reply::json(templatesOfSize(AnalysisAPI::maximumReplySize)) << "ok: ";
    QTest::newRow("200 one byte over the limit")
        << Reply::json(templatesOfSize(AnalysisAPI::maximumReplySize + 1)) << invalid;
    // Size is judged ahead of the error text. This body holds a valid message, but with the 12
    // bytes around it exceeds the limit, so the result is an invalid reply and not an api failure.
    QTest::newRow("500 one byte over the limit")
        << Reply::json(R"({"error":")" + QByteArray(AnalysisAPI::maximumReplySize, 'x') + "\"}",
                       500)
        << invalid;
    QTest::newRow("403 with message")
        << Reply::json(R"({"error":"Нет доступа к шаблону"})", 403) << "api: Нет доступа к шаблону";
    // An empty string still counts as the server's message and isn't replaced by the generic text.
    QTest::newRow("500 with empty message") << Reply::json(R"({"error":""})", 500) << "api: ";
    // The body would decode as a list, so this row shows that the status decides before the
    // content is looked at.
    QTest::newRow("201 is no success") << Reply::json(R"({"templates":[]})", 201) << generic;
    QTest::newRow("204 without body") << Reply::withBody(204, {}, {}) << generic;
    // In this row and the next three the body offers no string under "error", so the generic text
    // is used.
    QTest::newRow("400 not JSON") << Reply::withBody(400, "oops", "text/plain") << generic;
    QTest::newRow("400 error not a string") << Reply::json(R"({"error":5})", 400) << generic;
    QTest::newRow("400 error null") << Reply::json(R"({"error":null})", 400) << generic;
    QTest::newRow("400 array") << Reply::json(R"(["error"])", 400) << generic;
    // Without a complete response head there is no status to judge, so the failure belongs to the
    // network and not to the server.
    QTest::newRow("cut before the head ends")
        << Reply::json(list).closeAfter(5) << "network: Не удалось подключиться к серверу.";
}

void TestAnalysisAPI::replies() {
    QFETCH(Reply, reply);
    QFETCH(QString, expected);

    m_peer->setHandler([reply](const auto &) { return reply; });
    const auto session = sessionFor(m_peer->url(QStringLiteral("/api")));
    const auto http = AnalysisAPI::session(testTransport());
    AnalysisAPI::TemplateList list;
    QString result = outcome([&] {
        // Unlike send(), call() also decodes the reply, so decoding failures can show up in the
        // outcome.
        list = AnalysisAPI::call<AnalysisAPI::TemplateList>(QStringLiteral("v1/templates"), session,
                                                            {}, *http);
    });
    // Each entry adds a space, its id, a space and its title: id "a" with title "Резюме" gives
    // "ok: a Резюме". An empty list adds one space and gives "ok: ".
    if (result == u"ok") {
        result += u':';
        for (const auto &entry : list.templates)
            result += u' ' + entry.id + u' ' + entry.title;
        if (list.templates.isEmpty())
            result += u' ';
    }
    QCOMPARE(result, expected);
}

void TestAnalysisAPI::redirectIsNotFollowed() {
    m_peer->setReply(QStringLiteral("/api/v1/templates"),
                     Reply::redirect(302, m_peer->url(QStringLiteral("/elsewhere")).toEncoded()));
    // The target would answer with a valid list, so a client that followed the redirect would end
    // with "ok" instead of the generic failure.
    m_peer->setReply(QStringLiteral("/elsewhere"), Reply::json(R"({"templates":[]})"));
    const auto http = AnalysisAPI::session(testTransport());
    QCOMPARE(outcome([&] {
                 AnalysisAPI::send(QStringLiteral("v1/templates"),
                                   sessionFor(m_peer->url(QStringLiteral("/api"))), {}, *http);
             }),
             generic);
    QVERIFY(m_peer->requests(QStringLiteral("/elsewhere")).isEmpty());
}

void TestAnalysisAPI::reportDecoding_data() {
    QTest::addColumn<QByteArray>("change"); // JSON member to replace, "key:value" or "-key"
    QTest::addColumn<QString>("expected");

    QTest::newRow("complete") << QByteArray() << "ok";
    QTest::newRow("lower-case id") << QByteArray("id:lower") << "ok";
    QTest::newRow("html missing") << QByteArray("-html") << "decoding";
    QTest::newRow("sections missing") << QByteArray("-sections") << "decoding";
    QTest::newRow("version with fraction") << QByteArray("template_version:1.5") << "decoding";
    QTest::newRow("version as text") << QByteArray("template_version:\"7\"") << "decoding";
    // 5000000000 is above 2147483647, the largest signed 32-bit value, so the version has to be
    // held in a wider integer.
    QTest::newRow("version beyond 32 bits") << QByteArray("template_version:5000000000") << "ok";
    QTest::newRow("id not a UUID") << QByteArray("id:\"report-1\"") << "decoding";
    QTest::newRow("item not a string")
        << QByteArray(R"(sections:[{"heading":"h","items":[1]}])") << "decoding";
    QTest::newRow("section without items")
        << QByteArray(R"(sections:[{"heading":"h"}])") << "decoding";
}

void TestAnalysisAPI::reportDecoding() {
    QFETCH(QByteArray, change);
    QFETCH(QString, expected);

    const AnalysisReport original = sampleReport();
    // The starting point is a complete report in its real encoding, so each row differs from a
    // decodable reply by its one change only.
    QJsonObject object = QJsonDocument::fromJson(original.encode()).object();
    if (change == "id:lower") {
        object.insert(QStringLiteral("id"),
                      object.value(QStringLiteral("id")).toString().toLower());
    } else if (change.startsWith('-')) {
        object.remove(QString::fromUtf8(change.mid(1)));
    } else if (!change.isEmpty()) {
        // The first colon ends the key; later ones belong to the value, as in the rows that
        // replace "sections".
        const qsizetype colon = change.indexOf(':');
        // The value is parsed inside an array because a bare one isn't a full document for
        // QJsonDocument: 1.5 is read as [1.5] and then taken back out.
        const QJsonDocument value = QJsonDocument::fromJson("[" + change.mid(colon + 1) + "]");
        QVERIFY(value.isArray());
        object.insert(QString::fromUtf8(change.left(colon)), value.array().first());
    }
    m_peer->setHandler(
        [body = QJsonDocument(object).toJson()](const auto &) { return Reply::json(body); });

    const auto http = AnalysisAPI::session(testTransport());
    AnalysisReport report;
    QCOMPARE(outcome([&] {
                 report = AnalysisAPI::call<AnalysisReport>(
                     QStringLiteral("v1/analyze"), sessionFor(m_peer->url(QStringLiteral("/"))),
                     QByteArray("{}"), *http);
             }),
             expected);
    // After a failure the report keeps its default values, so the fields are compared for
    // successful rows only. Equal ids also show that letter case doesn't change the UUID.
    if (expected == u"ok") {
        QCOMPARE(report.id, original.id);
        QCOMPARE(report.sections, original.sections);
    }
}

void TestAnalysisAPI::reportRoundTrip() {
    AnalysisReport report = sampleReport();
    // Near the lower end of a signed 64-bit integer, about -9.22e18, so a narrower type on either
    // side of the trip would change it.
    report.template_version = -9'000'000'000'000'000'000;
    // Quotes, a backslash, a tab and a line break all need escapes in JSON.
    report.markdown = QStringLiteral("Строка с \"кавычками\", \\ и\tтабуляцией\n");
    const QByteArray json = report.encode();

    QCOMPARE(AnalysisReport::decode(JsonReader(JsonReader::parseObject(json))), report);
    // Upper-case id, compact, members in their documented order.
    QVERIFY(json.startsWith("{\"id\":\"" +
                            report.id.toString(QUuid::WithoutBraces).toUpper().toLatin1() +
                            "\",\"owner\":"));
    // The line breaks in the markdown must appear as escapes, so a raw one would mean indented
    // output.
    QVERIFY(!json.contains('\n'));
    QStringList keys;
    // Records where each member name first occurs. The quote in front of the name keeps "title"
    // from matching inside "template_title".
    for (const char *key :
         {"id", "owner", "owner_issuer", "title", "template_id", "template_title",
          "template_version", "model", "created_at", "sections", "markdown", "html"})
        keys << QString::number(json.indexOf(QByteArray("\"") + key + "\":"));
    QStringList sorted = keys;
    // The offsets are stored as text but ordered as numbers; as text, "100" would come before
    // "20".
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    QCOMPARE(keys, sorted);
    // A missing member gives -1, which could pass the order check if it came first, so it is ruled
    // out separately.
    QVERIFY(!keys.contains(QStringLiteral("-1")));
    QVERIFY(json.contains(R"("sections":[{"heading":"Итоги","items":["Первое","Второе"]})"));
}

void TestAnalysisAPI::cancelStopsRequestInFlight() {
    m_peer->setHandler([](const auto &) { return Reply::stall(); });
    const auto http = AnalysisAPI::session(testTransport());
    const auto session = sessionFor(m_peer->url(QStringLiteral("/api")));
    // send() blocks its thread until the call ends, so it runs in the pool and leaves this thread
    // free to cancel.
    QFuture<QString> result = QtConcurrent::run([&] {
        return outcome([&] {
            AnalysisAPI::send(QStringLiteral("v1/analyze"), session, QByteArray("{}"), *http);
        });
    });
    // The cancel has to meet a request that is already under way, so the test waits until the peer
    // has recorded it.
    CRM_TRY_VERIFY(!m_peer->requests().isEmpty());
    http->cancel();
    // result() waits for the task, which can end here only because the cancel breaks off the
    // stalled transfer.
    QCOMPARE(result.result(), QStringLiteral("cancelled"));
}

void TestAnalysisAPI::refusedConnection() {
    // Listening without a port number lets the system pick a free one. Once the socket is closed
    // nothing listens there, so a connection to that port is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const auto http = AnalysisAPI::session(testTransport());
    QCOMPARE(outcome([&] {
                 AnalysisAPI::send(
                     QStringLiteral("v1/templates"),
                     sessionFor(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port))), {},
                     *http);
             }),
             QStringLiteral("network: Не удалось подключиться к серверу."));
}

QTEST_MAIN(TestAnalysisAPI)
#include "tst_analysisapi.moc"
