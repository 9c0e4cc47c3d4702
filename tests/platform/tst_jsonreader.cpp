/*
 * Checks the strict reading of UUID texts and of typed members from a JSON object. Each row of the
 * member table pairs a document with a word for the reader call and the kind of error expected,
 * and one test body parses the document, makes that call and compares the kind. Values are not
 * converted between types: a wrong type is corrupted, while an absent or null member counts as
 * missing unless the call is an optional one.
 */
#include "TestEnvironment.h"
#include "platform/JsonDecodingError.h"
#include "platform/JsonReader.h"
#include "platform/UuidText.h"

#include <QtTest>

class JsonReaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void uuidText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper case") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" << true;
        QTest::newRow("lower case") << "e621e1f8-c36c-495a-93fc-0c247a3e6e5f" << true;
        QTest::newRow("mixed case") << "e621E1F8-c36c-495A-93fc-0C247A3E6E5F" << true;
        QTest::newRow("braces") << "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}" << false;
        QTest::newRow("no hyphens") << "E621E1F8C36C495A93FC0C247A3E6E5F" << false;
        QTest::newRow("hyphen moved") << "E621E1F-8C36C-495A-93FC-0C247A3E6E5F" << false;
        QTest::newRow("not hex") << "G621E1F8-C36C-495A-93FC-0C247A3E6E5F" << false;
        QTest::newRow("blank at the end") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5 " << false;
        QTest::newRow("one more digit") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0" << false;
        // These three bytes are the UTF-8 form of U+FF16, a full-width six. It is a digit by
        // Unicode but not a hexadecimal one in ASCII. The literal is split because the hex escape
        // would otherwise take in the "21E1" that follows.
        QTest::newRow("full-width digit") << QString::fromUtf8("\xEF\xBC\x96"
                                                               "21E1F8-C36C-495A-93FC-0C247A3E6E5F")
                                          << false;
        QTest::newRow("empty") << "" << false;
    }
    void uuidText() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto uuid = UuidText::parse(text);
        QCOMPARE(uuid.has_value(), valid);
        if (uuid)
            QCOMPARE(UuidText::text(*uuid), text.toUpper());
    }

    void members_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("read"); // which reader call
        QTest::addColumn<int>("error");    // -1: fine
        // Copied to int because the column is int and the streamed type has to match it.
        const int corrupted = JsonDecodingError::corrupted;
        const int missing = JsonDecodingError::valueMissing;
        QTest::newRow("integer") << QByteArray(R"({"v":3})") << "integer" << -1;
        // A number without a fractional part is an integer however it is written: 3.0 reads as 3.
        QTest::newRow("integer written with .0") << QByteArray(R"({"v":3.0})") << "integer" << -1;
        QTest::newRow("integer with fraction")
            << QByteArray(R"({"v":3.5})") << "integer" << corrupted;
        // 2147483648 is 2^31, one more than the largest int, so it must be refused and not wrap to
        // a negative number.
        QTest::newRow("integer beyond int")
            << QByteArray(R"({"v":2147483648})") << "integer" << corrupted;
        QTest::newRow("integer huge") << QByteArray(R"({"v":1e300})") << "integer" << corrupted;
        QTest::newRow("integer as text") << QByteArray(R"({"v":"3"})") << "integer" << corrupted;
        QTest::newRow("integer missing") << QByteArray(R"({})") << "integer" << missing;
        QTest::newRow("integer null") << QByteArray(R"({"v":null})") << "integer" << missing;
        QTest::newRow("optional integer null")
            << QByteArray(R"({"v":null})") << "optionalInteger" << -1;
        QTest::newRow("optional integer wrong")
            << QByteArray(R"({"v":true})") << "optionalInteger" << corrupted;
        QTest::newRow("boolean as number") << QByteArray(R"({"v":1})") << "boolean" << corrupted;
        QTest::newRow("string as array") << QByteArray(R"({"v":["a"]})") << "string" << corrupted;
        // Dates are seconds from the start of 2001 in UTC: 978307200 seconds before it is
        // 1970-01-01T00:00:00Z, which the test expects below.
        QTest::newRow("date negative") << QByteArray(R"({"v":-978307200})") << "date" << -1;
        QTest::newRow("date too far") << QByteArray(R"({"v":-1e16})") << "date" << corrupted;
        QTest::newRow("uuid braced")
            << QByteArray(R"({"v":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"})") << "uuid"
            << corrupted;
        // The key rows read nothing from the document; it is an empty object just to pass the
        // parse. The key's text follows the colon.
        QTest::newRow("key 7") << QByteArray("{}") << "key:7" << -1;
        QTest::newRow("key -2") << QByteArray("{}") << "key:-2" << -1;
        QTest::newRow("key empty") << QByteArray("{}") << "key:" << corrupted;
        QTest::newRow("key sign only") << QByteArray("{}") << "key:-" << corrupted;
        QTest::newRow("key with blank") << QByteArray("{}") << "key: 7" << corrupted;
        QTest::newRow("key hexadecimal") << QByteArray("{}") << "key:0x7" << corrupted;
        // 4294967296 is 2^32, which would turn into 0 if only its low 32 bits were kept.
        QTest::newRow("key beyond int") << QByteArray("{}") << "key:4294967296" << corrupted;
        // "parse" matches no branch of the test, as the error has to come from parsing, before a
        // member is read.
        QTest::newRow("not an object") << QByteArray("[1]") << "parse" << corrupted;
        QTest::newRow("malformed") << QByteArray("{\"v\":") << "parse" << corrupted;
    }
    void members() {
        QFETCH(QByteArray, json);
        QFETCH(QString, read);
        QFETCH(int, error);
        try {
            const JsonReader reader(JsonReader::parseObject(json));
            const QString v = QStringLiteral("v");
            if (read == u"integer")
                QCOMPARE(reader.integer(v), 3);
            else if (read == u"optionalInteger")
                QVERIFY(!reader.optionalInteger(v));
            else if (read == u"boolean")
                reader.boolean(v);
            else if (read == u"string")
                reader.string(v);
            else if (read == u"date")
                QCOMPARE(reader.date(v).toDateTime().toString(Qt::ISODate), "1970-01-01T00:00:00Z");
            else if (read == u"uuid")
                reader.uuid(v);
            else if (read.startsWith(u"key:"))
                QCOMPARE(JsonReader::integerKey(read.mid(4), v), read.mid(4).toInt());
            // Reached only when nothing was thrown; a row that expects an error fails here, since
            // its kind is not -1.
            QCOMPARE(error, -1);
        } catch (const JsonDecodingError &e) {
            QCOMPARE(int(e.kind()), error);
        }
    }
};

QTEST_GUILESS_MAIN(JsonReaderTest)
#include "tst_jsonreader.moc"
