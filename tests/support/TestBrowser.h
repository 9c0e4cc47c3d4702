#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The system browser of the tests. While it exists it handles every https URL that the program
// opens with QDesktopServices::openUrl: it follows the authorization URL like a browser in which
// a test user is already signed in at the provider (following the redirects itself, keeping the
// provider's cookies for that one visit), and delivers the final redirect to the loopback
// callback with a plain GET. Given credentials, it signs in as a person does instead, through
// the provider's sign-in and consent pages. It can misbehave on purpose.
class TestBrowser : public QObject {
    Q_OBJECT

public:
    enum class Behaviour {
        // Signs the user in and delivers the callback as a browser would.
        Follow,
        // Signs the user in but never delivers the callback (the user closed the page first);
        // deliverHeldCallback() delivers it later.
        NeverReturn,
        // Exchanges the state and nonce values of the authorization request, so the callback
        // comes back with the nonce where the state belongs.
        SwapState,
        // Changes only the nonce of the authorization request: the callback is genuine, the ID
        // token carries a nonce the program never sent.
        ChangeNonce,
        // Signs in with a PKCE challenge of its own and delivers that code: a real code of the
        // provider, issued to another authorization request.
        ForeignCode,
        // The provider refuses the authorization (error=access_denied to the callback).
        Deny,
    };
    Q_ENUM(Behaviour)

    // Trusts only `caCertificates` (the test CA). Registers itself as the https handler, and
    // unregisters whatever handles https when it goes: keep one browser at a time.
    explicit TestBrowser(const QList<QSslCertificate> &caCertificates, QObject *parent = nullptr);
    ~TestBrowser() override;

    // The provider user who is signed in at the provider; "employee" unless set.
    void setUser(const QString &user) { m_user = user; }
    // Signs in through the provider's pages like a person: types `login` and `password` into the
    // sign-in form, then allows access on the consent page (refuses it when the behaviour is
    // Deny). A sign-in form shown again after the password is a refusal: the visit ends there.
    void setCredentials(const QString &login, const QString &password);
    void setBehaviour(Behaviour behaviour) { m_behaviour = behaviour; }

    // Every URL the program asked to open, in order.
    QList<QUrl> openedUrls() const { return m_opened; }
    // The callback the browser delivered to the loopback listener (empty before), the listener's
    // HTTP status and body; status 0 when the listener did not answer.
    QUrl callbackUrl() const { return m_callbackUrl; }
    int callbackStatus() const { return m_callbackStatus; }
    QByteArray callbackBody() const { return m_callbackBody; }
    // Why the browser stopped before reaching the callback (empty when it reached it).
    QString failure() const { return m_failure; }
    // True once the last visit has ended (callback answered, or failure).
    bool isDone() const { return m_done; }
    // The callback that a NeverReturn visit kept back (empty before the provider answered).
    QUrl heldCallback() const { return m_heldCallback; }
    // Delivers the kept-back callback now, as a browser tab left open would.
    void deliverHeldCallback();

public slots:
    // The URL handler: starts a visit and returns at once.
    void openUrl(const QUrl &url);

signals:
    void opened(const QUrl &url);
    // The visit has ended: the callback was answered (or refused) or the browser gave up.
    void done();

private:
    void visit(const QUrl &url);
    QNetworkRequest providerRequest(const QUrl &url) const;
    void handleProviderAnswer(QNetworkReply *reply, int redirectsLeft);
    // Fills in and sends the form of a provider page; false when the page has none to answer.
    bool answerPage(QNetworkReply *reply, const QByteArray &page, int redirectsLeft);
    void deliver(QUrl callback);
    void finish(const QString &failure);
    QUrl misbehave(const QUrl &authorization);

    QList<QSslCertificate> m_caCertificates;
    QString m_user = QStringLiteral("employee");
    std::optional<std::pair<QString, QString>> m_credentials;
    bool m_passwordSent = false;
    Behaviour m_behaviour = Behaviour::Follow;
    QList<QUrl> m_opened;
    QPointer<QNetworkAccessManager> m_network;
    QUrl m_heldCallback;
    QUrl m_callbackUrl;
    int m_callbackStatus = 0;
    QByteArray m_callbackBody;
    QString m_failure;
    bool m_done = false;
};
