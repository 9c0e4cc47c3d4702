/*
 * Plays a sign-in visit, from the URL the program opens to the loopback callback. openUrl() clears
 * the last visit's results, lets misbehave() alter the URL and queues visit(), which sends the
 * first request. Each provider reply then goes to handleProviderAnswer(), which follows a
 * redirect, lets answerPage() submit a form, holds or delivers the callback, or gives up. It all
 * runs on signals, so the test must keep an event loop running until finish() emits done().
 */
#include "TestBrowser.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>

namespace {

// Submitted forms use up this budget as well as redirects, so a provider that loops between pages
// still ends the visit.
constexpr int maximumRedirects = 20;

QByteArray base64url(const QByteArray &bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Fills 32 bytes as eight 32-bit words; without padding that encodes to 43 characters.
QByteArray randomValue() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 8);
    return base64url(bytes);
}

// The port is not compared, so a listener on any port matches, but the host must be the literal
// address, not "localhost".
bool isLoopbackCallback(const QUrl &url) {
    return url.scheme() == u"http" && url.host() == u"127.0.0.1" &&
           url.path() == u"/oauth/callback";
}

// The query as name/value pairs in their encoded form, so a rewrite keeps everything else
// exactly as the program wrote it.
QList<QByteArrayList> queryPairs(const QUrl &url) {
    QList<QByteArrayList> pairs;
    for (const QByteArray &item : url.query(QUrl::FullyEncoded).toLatin1().split('&')) {
        // Only the first '=' separates name and value: "a=b=c" gives "a" and "b=c".
        const qsizetype equals = item.indexOf('=');
        pairs.append(equals < 0 ? QByteArrayList{item, {}}
                                : QByteArrayList{item.left(equals), item.mid(equals + 1)});
    }
    return pairs;
}

QUrl withQuery(QUrl url, const QList<QByteArrayList> &pairs) {
    QByteArrayList items;
    for (const QByteArrayList &pair : pairs)
        items.append(pair[0] + '=' + pair[1]);
    url.setQuery(QString::fromLatin1(items.join('&')), QUrl::StrictMode);
    return url;
}

// One form field, encoded as a browser sends it.
QByteArray field(const char *name, const QString &value) {
    // Escaping keeps a value inside its field: "a&b" is sent as "a%26b" and cannot start a new
    // one.
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

// Returns a pointer into `pairs` so that the caller can change the value in place; it holds only
// while the list is not resized. It is null when the name is absent, and misbehave() then leaves
// the query's values alone.
QByteArray *valueOf(QList<QByteArrayList> &pairs, const QByteArray &name) {
    for (QByteArrayList &pair : pairs) {
        if (pair[0] == name)
            return &pair[1];
    }
    return nullptr;
}

} // namespace

TestBrowser::TestBrowser(const QList<QSslCertificate> &caCertificates, QObject *parent)
    : QObject(parent)
    , m_caCertificates(caCertificates) {
    // Qt calls the handler by its name, so openUrl must stay a slot that takes one QUrl; renaming
    // it breaks this without a compile error.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
}

TestBrowser::~TestBrowser() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TestBrowser::setCredentials(const QString &login, const QString &password) {
    m_credentials = std::make_pair(login, password);
}

void TestBrowser::openUrl(const QUrl &url) {
    // This list grows over all visits, while the fields below describe only the latest one. They
    // are reset before opened() is emitted, so a listener already sees isDone() as false.
    m_opened.append(url);
    m_heldCallback.clear();
    m_callbackUrl.clear();
    m_callbackStatus = 0;
    m_callbackBody.clear();
    m_failure.clear();
    m_done = false;
    emit opened(url);
    // A browser opens the page after the program's call has returned.
    const QUrl target = misbehave(url);
    // With `this` as the context, the queued visit is dropped if the browser is destroyed first.
    QTimer::singleShot(0, this, [this, target] { visit(target); });
}

QUrl TestBrowser::misbehave(const QUrl &authorization) {
    QList<QByteArrayList> pairs = queryPairs(authorization);
    switch (m_behaviour) {
    case Behaviour::SwapState:
        // Both values must be present for the swap: state=A&nonce=B goes out as state=B&nonce=A.
        if (QByteArray *state = valueOf(pairs, "state")) {
            if (QByteArray *nonce = valueOf(pairs, "nonce"))
                std::swap(*state, *nonce);
        }
        break;
    case Behaviour::ChangeNonce:
        if (QByteArray *nonce = valueOf(pairs, "nonce"))
            *nonce = randomValue();
        break;
    case Behaviour::ForeignCode:
        // The new challenge is the hash of a random value that is thrown away, so the verifier the
        // program holds cannot match the code it receives.
        if (QByteArray *challenge = valueOf(pairs, "code_challenge"))
            *challenge =
                base64url(QCryptographicHash::hash(randomValue(), QCryptographicHash::Sha256));
        break;
    default:
        // The other behaviours leave the URL as it is and act later: Deny in visit() or
        // answerPage(), NeverReturn in handleProviderAnswer().
        return authorization;
    }
    return withQuery(authorization, pairs);
}

void TestBrowser::visit(const QUrl &url) {
    // A fresh profile for every visit: the provider's cookies never leak from one test to the next.
    delete m_network;
    m_network = new QNetworkAccessManager(this);
    m_network->setCookieJar(new QNetworkCookieJar(m_network));
    // Reset for each visit, because answerPage() takes a second password form within one visit as
    // a refusal.
    m_passwordSent = false;

    QNetworkRequest request = providerRequest(url);
    // A person has no test header: the provider shows its pages instead.
    if (!m_credentials) {
        request.setRawHeader("X-Test-User", m_user.toUtf8());
        if (m_behaviour == Behaviour::Deny)
            request.setRawHeader("X-Test-Decision", "deny");
    }
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply] { handleProviderAnswer(reply, maximumRedirects); });
}

QNetworkRequest TestBrowser::providerRequest(const QUrl &url) const {
    QNetworkRequest request(url);
    // Redirects must come back as replies: handleProviderAnswer() has to see each Location to
    // recognise the callback and, for NeverReturn, to hold it back.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(15000);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(m_caCertificates);
    request.setSslConfiguration(tls);
    return request;
}

bool TestBrowser::answerPage(QNetworkReply *reply, const QByteArray &page, int redirectsLeft) {
    // Group 1 is the form's action and group 2 its content. Only the first form with an action on
    // the page is considered.
    static const QRegularExpression form(
        QStringLiteral("<form[^>]*\\saction=\"([^\"]*)\"[^>]*>(.*?)</form>"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(page));
    if (!m_credentials || redirectsLeft <= 0 || !match.hasMatch())
        return false;
    const QString fields = match.captured(2);
    QByteArray body;
    // The input names tell the pages apart. A form with neither a password nor a decision field is
    // not answered, and the visit ends with that page as the failure text.
    if (fields.contains(u"name=\"password\"")) {
        if (m_passwordSent)
            return false; // the same form again: the password was refused
        m_passwordSent = true;
        body =
            field("login", m_credentials->first) + '&' + field("password", m_credentials->second);
    } else if (fields.contains(u"name=\"decision\"")) {
        body = field("decision", m_behaviour == Behaviour::Deny ? QStringLiteral("deny")
                                                                : QStringLiteral("allow"));
    } else {
        return false;
    }
    // The action is HTML text, so "&amp;" must become "&" before it is used as a URL. It may be
    // relative and is resolved against the page's own address.
    QString action = match.captured(1);
    action.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    QNetworkRequest request = providerRequest(reply->url().resolved(QUrl(action)));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *sent = m_network->post(request, body);
    connect(sent, &QNetworkReply::finished, this,
            [this, sent, redirectsLeft] { handleProviderAnswer(sent, redirectsLeft - 1); });
    return true;
}

void TestBrowser::handleProviderAnswer(QNetworkReply *reply, int redirectsLeft) {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The attribute is unset when no HTTP response arrived, for example after a TLS error or a
    // timeout, and then converts to 0.
    if (status == 0) {
        finish(QStringLiteral("the provider did not answer: ") + reply->errorString());
        return;
    }
    const QByteArray location = reply->rawHeader("Location");
    // A 3xx status without a Location header is treated as a page too, but only status 200 can
    // lead to a form being answered.
    if (status < 300 || status >= 400 || location.isEmpty()) {
        const QByteArray page = reply->readAll();
        if (status == 200 && answerPage(reply, page, redirectsLeft))
            return;
        finish(QStringLiteral("the provider stopped at status %1: %2")
                   .arg(status)
                   .arg(QString::fromUtf8(page.left(4000))));
        return;
    }
    const QUrl target = reply->url().resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
    // This test must come before the https check below, which would refuse the callback because it
    // is plain http.
    if (isLoopbackCallback(target)) {
        if (m_behaviour == Behaviour::NeverReturn) {
            // Returns without finish(): done() is not emitted and isDone() stays false until
            // deliverHeldCallback() has been called and answered.
            m_heldCallback = target;
            return;
        }
        deliver(target);
        return;
    }
    if (target.scheme() != u"https" || redirectsLeft <= 0) {
        finish(QStringLiteral("the provider redirected to %1").arg(target.toString()));
        return;
    }
    // Copying the last request carries the test headers, the TLS settings, the timeout and the
    // manual redirect policy over to the next hop.
    QNetworkRequest next = reply->request();
    next.setUrl(target);
    // A redirected form is fetched, not sent again: nothing of its body goes along.
    next.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    next.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
    QNetworkReply *following = m_network->get(next);
    connect(following, &QNetworkReply::finished, this, [this, following, redirectsLeft] {
        handleProviderAnswer(following, redirectsLeft - 1);
    });
}

void TestBrowser::deliverHeldCallback() {
    // Does nothing when no callback is held. The held URL is not cleared, so a second call
    // delivers the same callback again.
    if (!m_heldCallback.isEmpty())
        deliver(m_heldCallback);
}

void TestBrowser::deliver(QUrl callback) {
    m_callbackUrl = callback;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    // Built afresh rather than with providerRequest(), so the test headers do not reach the
    // program's listener.
    QNetworkRequest request(callback);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(15000);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        m_callbackStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_callbackBody = reply->readAll();
        // Any HTTP status counts as delivered: an answer of 400 leaves failure() empty and
        // callbackStatus() at 400.
        finish(m_callbackStatus == 0
                   ? QStringLiteral("the callback was not answered: ") + reply->errorString()
                   : QString());
    });
}

void TestBrowser::finish(const QString &failure) {
    // The results are stored before done() is emitted, so a slot connected to it can read them at
    // once.
    m_failure = failure;
    m_done = true;
    emit done();
}
