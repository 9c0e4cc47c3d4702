/*
 * Checks the configuration side of AuthentikLogin: which URLs it accepts, how it encodes form
 * fields, how it reads its JSON settings, and the message shown for each listed error. The URL,
 * form and loading tests are tables, where a _data method fills rows and its namesake runs once
 * for each. Loading rows describe two files, a bundle and an override, which lay() creates in a
 * fresh temporary folder before Configuration::load reads them. The last two tests need no table:
 * one loads the shipped settings, the other compares error texts and equality.
 */
#include "TestEnvironment.h"
#include "signin/AuthentikLogin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using AuthentikLogin::Configuration;

namespace {

// These markers travel in the same columns as real file contents and are told apart by comparing
// bytes, so no row can use one of these texts as the content of a file.
const QByteArray absent = "<absent>";
const QByteArray folder = "<folder>";
const QByteArray fifo = "<fifo>";

// Lays `content` at `path`: nothing for `absent`, a folder for `folder`, a FIFO without a
// writer for `fifo`, else the bytes.
bool lay(const QString &path, const QByteArray &content) {
    if (content == absent)
        return true;
    if (content == folder)
        return QDir().mkpath(path);
    // A blocking open of a FIFO for reading waits until a writer appears, so a loader that opened
    // this path in the plain way would hang the test instead of failing it. The mode is octal:
    // read and write for the owner alone.
    if (content == fifo)
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    // The local QFile is closed when the function returns, so the bytes are flushed to disk before
    // the caller goes on to load them.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// JSON written with single quotes, which keeps the tables readable.
QByteArray json(const char *text) {
    // The replacement touches each single quote, so a value passed through here cannot contain an
    // apostrophe. Double quotes written in the argument pass unchanged.
    return QByteArray(text).replace('\'', '"');
}

} // namespace

class ConfigurationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void secureURL_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("issuer with path") << "https://auth.example.com/application/o/crm/" << true;
        // URL schemes are case-insensitive, so capitals are accepted; the test body then expects
        // the parsed scheme in lower case.
        QTest::newRow("scheme in capitals") << "HTTPS://auth.example.com/" << true;
        QTest::newRow("any port") << "https://auth.example.com:444/" << true;
        QTest::newRow("no path") << "https://auth.example.com" << true;
        QTest::newRow("IPv6 literal") << "https://[::1]:8443/x" << true;
        QTest::newRow("encoded path") << "https://auth.example.com/a%20b" << true;
        QTest::newRow("plain http") << "http://auth.example.com/" << false;
        QTest::newRow("other scheme") << "ftp://auth.example.com/" << false;
        // A bare "?" is refused just like "?a=b", so the check has to ask whether a query is
        // present, not whether its text is empty. The bare "#" and the bare "@" below follow the
        // same rule for the fragment and the user.
        QTest::newRow("empty query") << "https://auth.example.com/?" << false;
        QTest::newRow("query") << "https://auth.example.com/?a=b" << false;
        QTest::newRow("empty fragment") << "https://auth.example.com/#" << false;
        QTest::newRow("fragment") << "https://auth.example.com/#top" << false;
        QTest::newRow("user") << "https://user@auth.example.com/" << false;
        QTest::newRow("empty user") << "https://@auth.example.com/" << false;
        QTest::newRow("user and password") << "https://user:pw@auth.example.com/" << false;
        QTest::newRow("empty host") << "https:///path" << false;
        // Without "//" the text after the scheme is a path, so this URL has no host even though it
        // looks as if it had one.
        QTest::newRow("no authority") << "https:auth.example.com" << false;
        QTest::newRow("no scheme") << "auth.example.com/x" << false;
        QTest::newRow("empty text") << "" << false;
        // QUrl's tolerant parsing would repair some faulty input, for example by turning a space
        // in a path into %20. The rows from here on expect refusal, not repair.
        QTest::newRow("space in host") << "https://auth example.com/" << false;
        QTest::newRow("space in path") << "https://auth.example.com/a b" << false;
        QTest::newRow("bad percent sign") << "https://auth.example.com/%zz" << false;
        QTest::newRow("port too large") << "https://auth.example.com:99999/" << false;
        QTest::newRow("port not a number") << "https://auth.example.com:44x/" << false;
        // QUrl can convert such a host to its ASCII form, but the text as written must be refused.
        QTest::newRow("letters outside ASCII") << "https://пример.рф/" << false;
    }
    void secureURL() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        const std::optional<QUrl> url = AuthentikLogin::secureURL(text);
        QCOMPARE(url.has_value(), accepted);
        // The optional is empty for refused text, so the parts of the URL are looked at for
        // accepted rows alone.
        if (url) {
            QCOMPARE(url->scheme(), QStringLiteral("https"));
            QVERIFY(!url->host().isEmpty());
        }
    }

    void endpoint_data() {
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // The capitals in the host are deliberate input: the rows that use lower case or all
        // capitals must still count as the same host.
        const QString issuer = QStringLiteral("https://Auth.Example.com/application/o/crm/");
        QTest::newRow("same host")
            << issuer << "https://auth.example.com/application/o/token/" << true;
        QTest::newRow("host in other case") << issuer << "https://AUTH.EXAMPLE.COM/token" << true;
        // 443 is the default port of https, so writing it out names the same origin as leaving it
        // out. The last row tests the reverse, with the port written in the issuer and missing
        // from the endpoint.
        QTest::newRow("explicit 443") << issuer << "https://auth.example.com:443/token" << true;
        QTest::newRow("port 444") << issuer << "https://auth.example.com:444/token" << false;
        QTest::newRow("other host") << issuer << "https://evil.example.com/token" << false;
        // The host must match as a whole; ending in the issuer's host is not enough.
        QTest::newRow("sub-domain") << issuer << "https://x.auth.example.com/token" << false;
        QTest::newRow("plain http") << issuer << "http://auth.example.com/token" << false;
        QTest::newRow("query") << issuer << "https://auth.example.com/token?x=1" << false;
        QTest::newRow("user") << issuer << "https://u@auth.example.com/token" << false;
        const QString ported = QStringLiteral("https://auth.example.com:8443/");
        QTest::newRow("issuer port kept") << ported << "https://auth.example.com:8443/t" << true;
        // A missing port means 443, which differs from the issuer's 8443, so the endpoint is
        // refused although the hosts are equal.
        QTest::newRow("issuer port dropped") << ported << "https://auth.example.com/t" << false;
        QTest::newRow("issuer 443 written") << "https://auth.example.com:443/"
                                            << "https://auth.example.com/t" << true;
    }
    void endpoint() {
        QFETCH(QString, issuer);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        // The issuer goes through secureURL first because endpoint() takes a parsed URL. The check
        // that follows must come before the dereference, since an empty optional has no URL to
        // pass on.
        const std::optional<QUrl> issuerURL = AuthentikLogin::secureURL(issuer);
        QVERIFY(issuerURL);
        QCOMPARE(AuthentikLogin::endpoint(text, *issuerURL).has_value(), accepted);
    }

    void form_data() {
        using Pairs = QList<std::pair<QString, QString>>;
        QTest::addColumn<Pairs>("pairs");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("nothing") << Pairs{} << "";
        // A space becomes %20 and not "+", while ":" and "/" inside a value become %3A and %2F.
        // The "&" and "=" that join the fields stay bare.
        QTest::newRow("scope and redirect")
            << Pairs{{"scope", "openid profile"},
                     {"redirect_uri", "http://127.0.0.1:5000/oauth/callback"}}
            << "scope=openid%20profile&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Foauth%"
               "2Fcallback";
        // The letter takes two bytes in UTF-8, C3 and A9, and each byte gets its own escape with
        // capital hex digits.
        QTest::newRow("UTF-8 bytes in upper case") << Pairs{{"name", "é"}} << "name=%C3%A9";
        QTest::newRow("empty value") << Pairs{{"code", ""}} << "code=";
        // A form decoder reads a bare "+" as a space, so a plus that belongs to the value has to
        // be sent as %2B.
        QTest::newRow("plus, slash, colon") << Pairs{{"v", "a+b/c:d"}} << "v=a%2Bb%2Fc%3Ad";
        // Left bare, these would split the value: "v=a&b=c" reads as two fields, v with "a" and b
        // with "c".
        QTest::newRow("separators in a value") << Pairs{{"v", "a&b=c"}} << "v=a%26b%3Dc";
        QTest::newRow("unreserved stay") << Pairs{{"v", "AZaz09-._~"}} << "v=AZaz09-._~";
        // Fields appear in the order given, not sorted by name, which is why the pairs are held in
        // a list and not in a map.
        QTest::newRow("order kept") << Pairs{{"b", "1"}, {"a", "2"}} << "b=1&a=2";
    }
    void form() {
        using Pairs = QList<std::pair<QString, QString>>;
        QFETCH(Pairs, pairs);
        QFETCH(QString, encoded);
        QCOMPARE(AuthentikLogin::form(pairs), encoded);
    }

    void load_data() {
        QTest::addColumn<QByteArray>("bundle");
        QTest::addColumn<QByteArray>("override");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("analysis"); // null: absent

        const QString issuer = QStringLiteral("https://auth.example.com/application/o/crm/");
        const QByteArray plain = json("{'issuer': 'https://auth.example.com/application/o/crm/', "
                                      "'client_id': 'corvane-crm'}");
        const QByteArray withAnalysis =
            json("{'issuer': 'https://auth.example.com/application/o/crm/', "
                 "'client_id': 'corvane-crm', 'analysis_api': 'https://analysis.example.com/'}");
        const QString bundled = QStringLiteral("https://analysis.example.com/");
        // The return type must be spelled out: without it the lambda would return QTestData by
        // value, and that class cannot be copied.
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        row("plain") << plain << absent << true << issuer << "corvane-crm" << QString();
        row("with analysis") << withAnalysis << absent << true << issuer << "corvane-crm"
                             << bundled;
        // JSON null counts as a missing key here, whereas a number in the same place makes the
        // whole bundle fail further down.
        row("analysis null is absent")
            << json("{'issuer': 'https://a.example.com/', 'client_id': 'c', 'analysis_api': null}")
            << absent << true << "https://a.example.com/"
            << "c" << QString();
        row("unknown keys ignored")
            << json("{'issuer': 'https://a.example.com/', 'client_id': 'c', 'secret': 1}") << absent
            << true << "https://a.example.com/"
            << "c" << QString();
        // The issuer is checked as a URL but stored as text, so neither the capitals nor the
        // missing final slash may be normalised away.
        row("issuer text kept as written")
            << json("{'issuer': 'HTTPS://a.example.com', 'client_id': 'c'}") << absent << true
            << "HTTPS://a.example.com"
            << "c" << QString();
        // Spaces around the id are kept, while an id made of nothing but white space is refused
        // further down. Trimming may therefore serve the blank test but must not change the stored
        // value.
        row("client id kept with its spaces")
            << json("{'issuer': 'https://a.example.com/', 'client_id': ' crm app '}") << absent
            << true << "https://a.example.com/"
            << " crm app " << QString();
        // A plain http address from the bundle is passed on as it stands; the same kind of address
        // from the override is ignored in a later row.
        row("bundle analysis not tested here")
            << json("{'issuer': 'https://a.example.com/', 'client_id': 'c', 'analysis_api': "
                    "'http://x'}")
            << absent << true << "https://a.example.com/"
            << "c"
            << "http://x";

        // Each row has to fill all the columns, so the three expected values are null
        // placeholders. load() returns before it fetches them when a row is marked as refused.
        auto refused = [&](const char *name, const QByteArray &bundle) {
            row(name) << bundle << absent << false << QString() << QString() << QString();
        };
        refused("no file", absent);
        refused("a folder instead of the file", folder);
        refused("a FIFO instead of the file", fifo);
        refused("malformed JSON", "{\"issuer\": ");
        refused("not an object", "[]");
        refused("no issuer", json("{'client_id': 'c'}"));
        refused("no client id", json("{'issuer': 'https://a.example.com/'}"));
        refused("issuer null", json("{'issuer': null, 'client_id': 'c'}"));
        refused("issuer not text", json("{'issuer': 5, 'client_id': 'c'}"));
        refused("client id not text", json("{'issuer': 'https://a.example.com/', 'client_id': 5}"));
        refused("analysis not text",
                json("{'issuer': 'https://a.example.com/', 'client_id': 'c', 'analysis_api': 5}"));
        refused("blank client id",
                json("{'issuer': 'https://a.example.com/', 'client_id': ' \n\t '}"));
        refused("empty client id", json("{'issuer': 'https://a.example.com/', 'client_id': ''}"));
        refused("plain http issuer", json("{'issuer': 'http://a.example.com/', 'client_id': 'c'}"));
        refused("issuer with empty query",
                json("{'issuer': 'https://a.example.com/?', 'client_id': 'c'}"));
        refused("issuer with fragment",
                json("{'issuer': 'https://a.example.com/#f', 'client_id': 'c'}"));
        refused("issuer with user",
                json("{'issuer': 'https://u@a.example.com/', 'client_id': 'c'}"));

        // From here on the bundle is combined with an override that may change analysis_api alone.
        // The new value wins over the bundled one and may carry its own port and path.
        row("override replaces analysis")
            << withAnalysis << json("{'analysis_api': 'https://other.example.com:8443/v'}") << true
            << issuer << "corvane-crm"
            << "https://other.example.com:8443/v";
        row("override adds analysis")
            << plain << json("{'analysis_api': 'https://other.example.com/'}") << true << issuer
            << "corvane-crm"
            << "https://other.example.com/";
        // A faulty override must not stop the login settings from loading: the result is the same
        // as with no override at all, with the bundled address in place. The null, non-text,
        // malformed, folder and FIFO rows expect this too.
        row("override with plain http ignored")
            << withAnalysis << json("{'analysis_api': 'http://other.example.com/'}") << true
            << issuer << "corvane-crm" << bundled;
        // The override names another issuer and client, yet the bundle's values must come out, so
        // a file outside the bundle cannot redirect the login.
        row("override cannot change issuer or client")
            << withAnalysis << json("{'issuer': 'https://evil.example.com/', 'client_id': 'evil'}")
            << true << issuer << "corvane-crm" << bundled;
        row("override null ignored") << withAnalysis << json("{'analysis_api': null}") << true
                                     << issuer << "corvane-crm" << bundled;
        row("override not text ignored") << withAnalysis << json("{'analysis_api': 1}") << true
                                         << issuer << "corvane-crm" << bundled;
        row("override malformed ignored")
            << withAnalysis << QByteArray("{") << true << issuer << "corvane-crm" << bundled;
        row("override a folder ignored")
            << withAnalysis << folder << true << issuer << "corvane-crm" << bundled;
        row("override a FIFO ignored")
            << withAnalysis << fifo << true << issuer << "corvane-crm" << bundled;
        // The override is valid by itself, but the bundle has to pass on its own, so its plain
        // http issuer still makes loading fail.
        row("override cannot rescue a bad bundle")
            << json("{'issuer': 'http://a.example.com/', 'client_id': 'c'}")
            << json("{'analysis_api': 'https://other.example.com/'}") << false << QString()
            << QString() << QString();
    }
    void load() {
        QFETCH(QByteArray, bundle);
        QFETCH(QByteArray, override);
        QFETCH(bool, loads);
        // The folder is removed when the function ends, so no row sees files laid by an earlier
        // one.
        QTemporaryDir dir;
        const QString bundleFile = dir.filePath(QStringLiteral("authentik.json"));
        const QString overrideFile = dir.filePath(QStringLiteral("CorvaneCRM/authentik.json"));
        // lay() does not create parent folders for a file or a FIFO, so the override's folder has
        // to exist first.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("CorvaneCRM"))));
        QVERIFY(lay(bundleFile, bundle));
        QVERIFY(lay(overrideFile, override));

        if (!loads) {
            // Reaching QFAIL means that load() returned normally. Only a LoginError is caught
            // here, and its kind must be configuration whatever the cause, from a missing file to
            // a bad issuer.
            try {
                Configuration::load(bundleFile, overrideFile);
                QFAIL("loaded a faulty configuration");
            } catch (const LoginError &error) {
                QCOMPARE(error.kind(), LoginError::configuration);
            }
            return;
        }
        QFETCH(QString, issuer);
        QFETCH(QString, clientId);
        QFETCH(QString, analysis);
        const Configuration configuration = Configuration::load(bundleFile, overrideFile);
        QCOMPARE(configuration.issuer, issuer);
        QCOMPARE(configuration.client_id, clientId);
        // The null test matters: an absent address is written as QString() in the table, and
        // isEmpty() would also count an empty but present text as absent.
        QCOMPARE(configuration.analysis_api.has_value(), !analysis.isNull());
        QCOMPARE(configuration.analysis_api.value_or(QString()), analysis);
    }

    // The file shipped in share/corvane-crm/ is found through the bundle and is acceptable.
    void shippedConfiguration() {
        const Configuration configuration = Configuration::load();
        QVERIFY(AuthentikLogin::secureURL(configuration.issuer));
        QVERIFY(!configuration.client_id.trimmed().isEmpty());
        // The leading part of the path depends on the user's environment, so just the ending is
        // compared.
        QVERIFY(Configuration::overrideFile().endsWith(u"/CorvaneCRM/authentik.json"));
    }

    void messages() {
        const QList<std::pair<LoginError::Kind, QString>> expected = {
            {LoginError::configuration, "Проверьте issuer и client_id в настройках Authentik."},
            {LoginError::provider, "Не удалось подключиться к Authentik. Проверьте адрес и доступ "
                                   "к корпоративной сети."},
            {LoginError::listener, "Не удалось открыть локальный порт для входа."},
            {LoginError::browser, "Не удалось открыть браузер."},
            {LoginError::denied, "Вход отменён или учётной записи закрыт доступ к CRM."},
            {LoginError::noCallback, "Браузер не вернул результат входа. Если Authentik отказал в "
                                     "доступе, проверьте членство в группе CRM."},
            {LoginError::timeout, "Время ожидания входа истекло. Попробуйте ещё раз."},
            {LoginError::response, "Authentik вернул неполные или неверные данные входа."},
        };
        // The texts are compared in full, so a changed wording has to be changed here as well.
        for (const auto &[kind, text] : expected)
            QCOMPARE(LoginError(kind).localizedDescription(), text);
        // Two separately built errors are equal when they have the same kind. The tests that
        // compare an error against an expected one rely on this.
        QVERIFY(LoginError(LoginError::denied) == LoginError(LoginError::denied));
        QVERIFY(!(LoginError(LoginError::denied) == LoginError(LoginError::timeout)));
    }
};

// The tests need an event loop application but no windows, so they can run without a display.
QTEST_GUILESS_MAIN(ConfigurationTest)
#include "tst_configuration.moc"
