/*
 * Drives the identity provider of the test services and points the program's bundle at it. The
 * addresses and the CA file come from environment variables, which isAvailable() checks. User
 * changes go through post(), which blocks until the answer is there and throws on failure, whereas
 * useAsBundle() returns a missing service as text.
 */
#include "TestIdentityProvider.h"

#include "TestEnvironment.h"
#include "platform/BundleLocations.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <stdexcept>

namespace TestIdentityProvider {

namespace {

QString environment(const char *name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

// One admin call; a failing call fails the test that made it.
QJsonObject post(const QString &path, const QJsonObject &body) {
    const QString admin = environment("CRM_TEST_IDP_ADMIN");
    if (admin.isEmpty())
        throw std::runtime_error("CRM_TEST_IDP_ADMIN is not set: start the test services");
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(admin + path));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(caCertificates());
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(10000);
    QNetworkReply *reply =
        manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The nested loop makes the call synchronous, but other timers and slots of this thread still
    // run meanwhile. A request stopped by the timeout emits finished() too, so it also ends the
    // wait.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Deletion is only queued, so the reply can still be read below. The local manager is its
    // parent and deletes it when this function is left.
    reply->deleteLater();
    const QByteArray answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only 200 is a success; other 2xx codes throw as well, and so does 0, which means that no
    // HTTP response came.
    if (status != 200) {
        throw std::runtime_error(("identity provider admin call " + path +
                                  " failed: " + QString::number(status) + ' ' +
                                  reply->errorString() + ' ' + QString::fromUtf8(answer))
                                     .toStdString());
    }
    // An answer that is not a JSON object becomes an empty one: createUser() then throws, and
    // revokeRefreshTokens() returns 0.
    return QJsonDocument::fromJson(answer).object();
}

// Encoding keeps the user in one path segment: "a/b" with "remove-group" gives
// "/users/a%2Fb/remove-group".
QString userPath(const QString &user, const char *operation) {
    return QStringLiteral("/users/") + QString::fromLatin1(QUrl::toPercentEncoding(user)) + u'/' +
           QString::fromLatin1(operation);
}

} // namespace

bool isAvailable(QString *reason) {
    // Checks only that the variables are not empty and makes no connection. The first missing one
    // is named in `reason`, which may be null.
    for (const char *name : {"CRM_TEST_IDP_ISSUER", "CRM_TEST_IDP_ADMIN", "CRM_TEST_CA_CERT"}) {
        if (qEnvironmentVariableIsEmpty(name)) {
            if (reason)
                *reason =
                    QStringLiteral("%1 is not set: the identity provider service is not running")
                        .arg(QString::fromLatin1(name));
            return false;
        }
    }
    return true;
}

QString issuer() {
    QString value = environment("CRM_TEST_IDP_ISSUER");
    // Trailing slashes are removed so that variantIssuer() can append its path without doubling
    // one.
    while (value.endsWith(u'/'))
        value.chop(1);
    return value;
}

QString variantIssuer(const QString &name) {
    return issuer() + QStringLiteral("/variants/") + name;
}

QList<QSslCertificate> caCertificates() {
    // An unreadable CA file gives empty data and so an empty list, not an exception.
    return QSslCertificate::fromData(authorities(), QSsl::Pem);
}

QByteArray authorities() {
    QFile file(environment("CRM_TEST_CA_CERT"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString createUser(const QJsonObject &profile) {
    const QString id = post(QStringLiteral("/users"), profile).value(u"id").toString();
    if (id.isEmpty())
        throw std::runtime_error("the identity provider created no user");
    return id;
}

void removeGroup(const QString &user, const QString &group) {
    post(userPath(user, "remove-group"), QJsonObject{{QStringLiteral("group"), group}});
}

int revokeRefreshTokens(const QString &user) {
    return post(userPath(user, "revoke-refresh-tokens"), {}).value(u"revoked").toInt();
}

QString writeConfiguration(const QString &root, const QString &issuer, const QString &clientId) {
    const QString folder = root + QStringLiteral("/share/corvane-crm");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/authentik.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("cannot write " + path).toStdString());
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("issuer"), issuer},
                                         {QStringLiteral("client_id"), clientId}})
                   .toJson());
    return path;
}

QString useAsBundle(const QString &root) {
    QString reason;
    if (!isAvailable(&reason))
        return reason;
    // Both checks come before the first change, so a returned reason means that the bundle root
    // was left alone.
    if (root.isEmpty() || !QDir(root).exists())
        return QStringLiteral("no bundle folder");
    TestEnvironment::linkProgramModules(root);
    // The root stays switched after this returns; resetting it is up to the caller. If the
    // configuration cannot be written, the exception leaves it switched as well.
    BundleLocations::setRootForTesting(root);
    writeConfiguration(root, issuer());
    return {};
}

} // namespace TestIdentityProvider
