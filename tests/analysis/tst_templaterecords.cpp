/*
 * Checks how template drafts and template lists travel as JSON, first in memory and then over
 * HTTPS. The record tests are driven by rows: each feeds bytes to a decoder, or a draft to the
 * encoder, and compares the result and an outcome text such as "ok" or "decoding". The request
 * tests start a local scripted server, let the client talk to it, and afterwards inspect the
 * requests it recorded or the error the client raised.
 */
#include "AnalysisFixtures.h"
#include "ScriptedHttpsServer.h"
#include "TestEnvironment.h"

#include "analysis/TemplateAdminClient.h"
#include "analysis/TemplateDraft.h"
#include "analysis/TemplateSummary.h"

#include <QtTest>

using Reply = ScriptedHttpsServer::Reply;

// QTest passes column values through QVariant, so a type used in addColumn() and QFETCH must be
// known to the meta-type system first; the macro has to stand at global scope.
Q_DECLARE_METATYPE(TemplateDraft)
Q_DECLARE_METATYPE(QList<TemplateSummary>)

namespace {

// A draft with every optional field set and with values unlike those of blank(), so that a field
// lost in encoding shows up. The equality rows also take it as their base.
TemplateDraft loadedDraft() {
    TemplateDraft draft;
    draft.id = QStringLiteral("t-7");
    draft.version = 4;
    draft.title = QStringLiteral("Резюме «Q3»");
    // The line break and the straight quotes need escapes in JSON, while the Cyrillic letters and
    // the angle quotes of the title are expected as plain UTF-8.
    draft.prompt = QStringLiteral("Кратко:\n\"итоги\"");
    draft.sections = {QStringLiteral("Итоги"), QStringLiteral("Риски")};
    draft.enabled = false;
    draft.fixed_layout = true;
    return draft;
}

// Works for any type with a static decode(JsonReader), so drafts and whole replies share it. The
// template parameter hides the file's Reply alias here. If parsing or decoding throws, out keeps
// its old value, which is why callers compare it only after "ok".
template <typename Reply>
QString decoded(const QByteArray &json, Reply &out) {
    return outcome([&] { out = Reply::decode(JsonReader(JsonReader::parseObject(json))); });
}

// Sets just the two fields these requests are checked for, the bearer token and the base address;
// the others keep their defaults.
AuthentikLogin::Session sessionFor(const QUrl &api) {
    AuthentikLogin::Session session;
    session.accessToken = QStringLiteral("token-admin");
    session.analysisAPI = api;
    return session;
}

} // namespace

class TestTemplateRecords : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void blankDraft();
    void draftEncoding_data();
    void draftEncoding();
    void draftDecoding_data();
    void draftDecoding();
    void draftEquality_data();
    void draftEquality();
    void listDecoding_data();
    void listDecoding();
    void requests();
    void failedRequests_data();
    void failedRequests();
};

// A blank draft has no id, version or layout flag, and the first encoding row relies on this:
// absent optionals give an object of four keys. It is enabled and brings three section titles
// along.
void TestTemplateRecords::blankDraft() {
    const TemplateDraft blank = TemplateDraft::blank();
    QCOMPARE(blank.id, std::nullopt);
    QCOMPARE(blank.version, std::nullopt);
    QCOMPARE(blank.title, QString());
    QCOMPARE(blank.prompt, QString());
    QCOMPARE(blank.sections, (QStringList{QStringLiteral("Итог встречи"), QStringLiteral("Решения"),
                                          QStringLiteral("Следующие шаги")}));
    QVERIFY(blank.enabled);
    QCOMPARE(blank.fixed_layout, std::nullopt);
}

// The expected values are raw bytes, so key order, spacing and escaping all count, not just the
// meaning of the JSON.
void TestTemplateRecords::draftEncoding_data() {
    QTest::addColumn<TemplateDraft>("draft");
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("new template: four keys")
        << TemplateDraft::blank()
        << QByteArray(
               R"({"title":"","prompt":"","sections":["Итог встречи","Решения","Следующие шаги"],"enabled":true})");
    QTest::newRow("loaded template: seven keys in order")
        << loadedDraft()
        << QByteArray(
               R"({"id":"t-7","version":4,"title":"Резюме «Q3»","prompt":"Кратко:\n\"итоги\"","sections":["Итоги","Риски"],"enabled":false,"fixed_layout":true})");
    TemplateDraft large = TemplateDraft::blank();
    // This is 2^53 + 1. The neighbouring doubles are 9007199254740992 and 9007199254740994, so a
    // detour through double would change the last digit.
    large.version = 9007199254740993; // beyond a double's precision
    large.sections.clear();
    // An explicit false must be written out; only an unset flag is left out of the object.
    large.fixed_layout = false;
    QTest::newRow("large version, no sections, explicit false layout")
        << large
        << QByteArray(
               R"({"version":9007199254740993,"title":"","prompt":"","sections":[],"enabled":true,"fixed_layout":false})");
}

// Uses each row in both directions: the draft must give exactly these bytes, and the bytes must
// decode to an equal draft. A field dropped on either side fails here.
void TestTemplateRecords::draftEncoding() {
    QFETCH(TemplateDraft, draft);
    QFETCH(QByteArray, json);
    QCOMPARE(draft.encode(), json);

    TemplateDraft back;
    QCOMPARE(decoded(json, back), QStringLiteral("ok"));
    QCOMPARE(back, draft);
}

// Rows that expect "decoding" carry a default draft only to fill the column; draftDecoding()
// doesn't compare it.
void TestTemplateRecords::draftDecoding_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<TemplateDraft>("expected");

    // Its id, version and layout flag stay unset, so both successful rows show that a null and a
    // missing key decode to the same thing.
    TemplateDraft plain;
    plain.title = QStringLiteral("A");
    plain.prompt = QStringLiteral("P");
    plain.sections = {QStringLiteral("S")};
    plain.enabled = false;

    QTest::newRow("optionals null")
        << QByteArray(
               R"({"id":null,"version":null,"title":"A","prompt":"P","sections":["S"],"enabled":false,"fixed_layout":null})")
        << "ok" << plain;
    QTest::newRow("optionals missing, unknown key ignored")
        << QByteArray(R"({"title":"A","prompt":"P","sections":["S"],"enabled":false,"owner":1})")
        << "ok" << plain;
    QTest::newRow("title missing")
        << QByteArray(R"({"prompt":"P","sections":["S"],"enabled":false})") << "decoding"
        << TemplateDraft();
    // Null stands for "no value" only with the optional keys; for a required text it is an error
    // and does not become an empty string.
    QTest::newRow("prompt null")
        << QByteArray(R"({"title":"A","prompt":null,"sections":["S"],"enabled":false})")
        << "decoding" << TemplateDraft();
    QTest::newRow("sections not an array")
        << QByteArray(R"({"title":"A","prompt":"P","sections":"S","enabled":false})") << "decoding"
        << TemplateDraft();
    QTest::newRow("section not a string")
        << QByteArray(R"({"title":"A","prompt":"P","sections":["S",3],"enabled":false})")
        << "decoding" << TemplateDraft();
    QTest::newRow("enabled as text")
        << QByteArray(R"({"title":"A","prompt":"P","sections":["S"],"enabled":"true"})")
        << "decoding" << TemplateDraft();
    // A fraction is refused, not cut down to 1.
    QTest::newRow("version with a fraction")
        << QByteArray(
               R"({"version":1.5,"title":"A","prompt":"P","sections":["S"],"enabled":false})")
        << "decoding" << TemplateDraft();
    QTest::newRow("id as a number")
        << QByteArray(R"({"id":7,"title":"A","prompt":"P","sections":["S"],"enabled":false})")
        << "decoding" << TemplateDraft();
    QTest::newRow("fixed layout as text")
        << QByteArray(
               R"({"title":"A","prompt":"P","sections":["S"],"enabled":false,"fixed_layout":"yes"})")
        << "decoding" << TemplateDraft();
}

// Decodes each object alone and again wrapped under "template", as the server's entry reply holds
// it. Both ways must end in the same outcome, so an error inside the nested object may not change
// its kind on the way out.
void TestTemplateRecords::draftDecoding() {
    QFETCH(QByteArray, json);
    QFETCH(QString, outcome);
    QFETCH(TemplateDraft, expected);

    TemplateDraft draft;
    QCOMPARE(decoded(json, draft), outcome);
    if (outcome == QStringLiteral("ok"))
        QCOMPARE(draft, expected);

    // The same object inside an entry reply decodes the same way.
    TemplateAdminClient::EntryReply reply;
    QCOMPARE(decoded("{\"template\":" + json + "}", reply), outcome);
    if (outcome == QStringLiteral("ok"))
        QCOMPARE(reply.entry, expected);
}

// Every changed row starts again from base and alters one field, so a failing row names the field
// that the comparison overlooks.
void TestTemplateRecords::draftEquality_data() {
    QTest::addColumn<TemplateDraft>("other");
    QTest::addColumn<bool>("equal");

    const TemplateDraft base = loadedDraft();
    QTest::newRow("same") << base << true;
    TemplateDraft changed = base;
    std::swap(changed.sections[0], changed.sections[1]);
    QTest::newRow("sections reordered") << changed << false;
    changed = base;
    // An unset flag is not equal to a set one: the comparison must tell "none" from a value and
    // not fall back to a default.
    changed.fixed_layout.reset();
    QTest::newRow("layout none against true") << changed << false;
    changed = base;
    changed.version.reset();
    QTest::newRow("version none against a value") << changed << false;
    changed = base;
    // The record compares its sections literally; a trailing empty one already makes two drafts
    // different.
    changed.sections.append(QString());
    QTest::newRow("an extra empty section") << changed << false;
    changed = base;
    changed.enabled = true;
    QTest::newRow("enabled") << changed << false;
}

void TestTemplateRecords::draftEquality() {
    QFETCH(TemplateDraft, other);
    QFETCH(bool, equal);
    QCOMPARE(other == loadedDraft(), equal);
}

void TestTemplateRecords::listDecoding_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QList<TemplateSummary>>("expected");

    // The ids arrive as "b", "a" and must stay so, which a sorting decoder would fail. The second
    // entry also shows that a negative version is accepted.
    QTest::newRow("two entries in order, unknown keys ignored")
        << QByteArray(
               R"({"templates":[{"id":"b","title":"Б","version":2,"enabled":true,"x":1},{"id":"a","title":"А","version":-1,"enabled":false}],"more":[]})")
        << "ok"
        << QList<TemplateSummary>{{QStringLiteral("b"), QStringLiteral("Б"), 2, true},
                                  {QStringLiteral("a"), QStringLiteral("А"), -1, false}};
    QTest::newRow("empty list") << QByteArray(R"({"templates":[]})") << "ok"
                                << QList<TemplateSummary>();
    QTest::newRow("version beyond a double's precision")
        << QByteArray(
               R"({"templates":[{"id":"a","title":"А","version":9007199254740993,"enabled":true}]})")
        << "ok"
        << QList<TemplateSummary>{
               {QStringLiteral("a"), QStringLiteral("А"), 9007199254740993, true}};
    // The first entry is valid, yet the whole reply fails: one bad entry is neither skipped nor
    // filled with a default.
    QTest::newRow("entry without enabled")
        << QByteArray(
               R"({"templates":[{"id":"b","title":"Б","version":2,"enabled":true},{"id":"a","title":"А","version":1}]})")
        << "decoding" << QList<TemplateSummary>();
    QTest::newRow("version as text")
        << QByteArray(R"({"templates":[{"id":"a","title":"А","version":"1","enabled":true}]})")
        << "decoding" << QList<TemplateSummary>();
    QTest::newRow("version with a fraction")
        << QByteArray(R"({"templates":[{"id":"a","title":"А","version":1.25,"enabled":true}]})")
        << "decoding" << QList<TemplateSummary>();
    // In a list entry the version is required, unlike in a draft, where null means that there is
    // none.
    QTest::newRow("version null")
        << QByteArray(R"({"templates":[{"id":"a","title":"А","version":null,"enabled":true}]})")
        << "decoding" << QList<TemplateSummary>();
    // 1e19 is a whole number but lies above the largest signed 64-bit value, about 9.22e18, so
    // this row tests the range and not the fraction.
    QTest::newRow("version out of range")
        << QByteArray(R"({"templates":[{"id":"a","title":"А","version":1e19,"enabled":true}]})")
        << "decoding" << QList<TemplateSummary>();
    QTest::newRow("templates missing")
        << QByteArray(R"({"template":[]})") << "decoding" << QList<TemplateSummary>();
    QTest::newRow("entry not an object")
        << QByteArray(R"({"templates":["a"]})") << "decoding" << QList<TemplateSummary>();
}

void TestTemplateRecords::listDecoding() {
    QFETCH(QByteArray, json);
    QFETCH(QString, outcome);
    QFETCH(QList<TemplateSummary>, expected);

    TemplateAdminClient::ListReply reply;
    QCOMPARE(decoded(json, reply), outcome);
    if (outcome == QStringLiteral("ok"))
        QCOMPARE(reply.templates, expected);
}

// Lists, loads and saves in this order; the checks on sent[0] to sent[2] below depend on it.
void TestTemplateRecords::requests() {
    // The space in the id is there to make the client percent-encode it in the request path.
    const QByteArray entry =
        R"({"template":{"id":"t 1","version":3,"title":"A","prompt":"P","sections":[],"enabled":true}})";
    ScriptedHttpsServer peer;
    QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
    peer.setHandler([&](const ScriptedHttpsServer::Request &request) {
        // Listing and saving use the same path, so the method has to be checked too. Any other
        // request, the POST included, gets the single entry.
        if (request.path() == QStringLiteral("/api/v1/admin/templates") && request.method == "GET")
            return Reply::json(
                R"({"templates":[{"id":"t 1","title":"A","version":3,"enabled":true}]})");
        return Reply::json(entry);
    });
    const AuthentikLogin::Session session = sessionFor(peer.url(QStringLiteral("/api/")));
    auto http = AnalysisAPI::session({ScriptedHttpsServer::authorities()});

    const auto list = TemplateAdminClient::requestList(session, *http);
    QCOMPARE(list.templates.size(), 1);
    const auto loaded = TemplateAdminClient::requestTemplate(QStringLiteral("t 1"), session, *http);
    QCOMPARE(loaded.entry.id, QStringLiteral("t 1"));
    TemplateDraft draft = loaded.entry;
    draft.title = QStringLiteral("B");
    const auto saved = TemplateAdminClient::requestSave(draft, session, *http);
    // The version comes from the server's reply: the scripted entry is returned whatever was
    // posted.
    QCOMPARE(saved.entry.version, 3);

    const QList<ScriptedHttpsServer::Request> sent = peer.requests();
    // Exactly three requests, so no call sends a second one unnoticed.
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent[0].method, QByteArray("GET"));
    QCOMPARE(sent[0].target, QByteArray("/api/v1/admin/templates"));
    QCOMPARE(sent[0].body, QByteArray());
    QCOMPARE(sent[1].method, QByteArray("GET"));
    // "t 1" becomes "t%201": %20 is the space and the last 1 belongs to the id.
    QCOMPARE(sent[1].target, QByteArray("/api/v1/admin/templates/t%201"));
    QCOMPARE(sent[2].method, QByteArray("POST"));
    QCOMPARE(sent[2].target, QByteArray("/api/v1/admin/templates"));
    QCOMPARE(sent[2].header("Content-Type"), QByteArray("application/json"));
    // The body must be the draft's own encoding byte for byte, which ties this test to
    // draftEncoding().
    QCOMPARE(sent[2].body, draft.encode());
    for (const auto &request : sent)
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer token-admin"));
}

// The expected text names the kind of error first. After "api:" comes the server's own "error"
// text if the reply has one, otherwise a fixed message.
void TestTemplateRecords::failedRequests_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("refused with the server's text")
        << Reply::json(R"({"error":"Нет прав на шаблоны."})", 403) << "api: Нет прав на шаблоны.";
    // The body "oops" does not reach the message; the fixed text takes its place.
    QTest::newRow("refused without a text")
        << Reply::withBody(500, "oops", "text/plain")
        << "api: Не удалось выполнить запрос к серверу анализа.";
    QTest::newRow("list instead of an entry") << Reply::json(R"({"templates":[]})") << "decoding";
    QTest::newRow("not JSON") << Reply::withBody(200, "<html>", "text/html") << "decoding";
    // The filler alone is as long as the limit, and the 13 characters before and 2 after it put
    // the reply 15 bytes over. The outcome is invalidReply and not decoding, so the size is judged
    // before the content.
    QTest::newRow("oversized") << Reply::json("{\"template\":\"" +
                                              QByteArray(AnalysisAPI::maximumReplySize, 'a') +
                                              "\"}")
                               << "invalidReply: Сервер анализа вернул неверный ответ.";
}

void TestTemplateRecords::failedRequests() {
    QFETCH(Reply, reply);
    QFETCH(QString, outcome);

    ScriptedHttpsServer peer;
    QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
    // The handler holds its own copy of the reply and hands the same one out for every request.
    peer.setHandler([reply](const auto &) { return reply; });
    const AuthentikLogin::Session session = sessionFor(peer.url(QStringLiteral("/api/")));
    auto http = AnalysisAPI::session({ScriptedHttpsServer::authorities()});
    // The leading colons are needed because the fetched column outcome hides the helper function
    // of that name.
    QCOMPARE(::outcome(
                 [&] { TemplateAdminClient::requestSave(TemplateDraft::blank(), session, *http); }),
             outcome);
}

QTEST_MAIN(TestTemplateRecords)
#include "tst_templaterecords.moc"
