// rtcpipclient-fetch: one HTTP or HTTPS request for the update, made with Qt Network in a process
// of its own, so the window never loads the network stack at start. It reads one request line
// on standard input and writes the answer's records on standard output (update/fetchrecords.h).
// The window ends it with SIGKILL to cancel; it has nothing to clean up.

#include <QAuthenticator>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "update/fetchrecords.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// No status: the code the window's failure lines use for the client's own reasons.
constexpr int kNoStatus = 404;
constexpr int kMaxRedirects = 5;

QFile& out() {
    static QFile file;
    if (!file.isOpen())
        // By descriptor: through stdio a pipe would hold the records back in its buffer.
        std::ignore = file.open(1, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return file;
}

void send(const QByteArray& record) {
    std::ignore = out().write(record);
}

[[noreturn]] void fail(const QString& reason) {
    send(fetchrecord::encode(fetchrecord::Failed{kNoStatus, reason}));
    std::_Exit(0);
}

// User and password for a proxy that asks: the ones the usual proxy variables carry
// (http://user:password@host:port).
std::optional<QPair<QString, QString>> environmentProxyLogin() {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy"}) {
        const QUrl url(QString::fromLocal8Bit(qgetenv(name)));
        if (url.isValid() && !url.userName().isEmpty())
            return QPair(url.userName(), url.password());
    }
    return std::nullopt;
}

QString environment(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (const QByteArray value = qgetenv(name); !value.isEmpty())
            return QString::fromLocal8Bit(value);
    return {};
}

// The proxy the usual variables name for url: https_proxy or http_proxy by its scheme, else
// all_proxy, each as http://[user:password@]host:port, unless no_proxy names the host (a list of
// names, each matching itself and its sub-domains, or "*").
QNetworkProxy environmentProxy(const QUrl& url) {
    const QString host = url.host().toLower();
    for (QString entry : environment({"no_proxy", "NO_PROXY"}).split(u',', Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (entry.startsWith(u'.'))
            entry.remove(0, 1);
        if (entry == u"*"_s || host == entry || host.endsWith(u'.' + entry))
            return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    const QString text = url.scheme() == u"https"_s ? environment({"https_proxy", "HTTPS_PROXY", "all_proxy"})
                                                    : environment({"http_proxy", "HTTP_PROXY", "all_proxy"});
    QUrl proxy(text.contains(u"://"_s) ? text : u"http://"_s + text);
    if (text.isEmpty() || !proxy.isValid() || proxy.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host(), static_cast<quint16>(proxy.port(80)),
                         proxy.userName(), proxy.password());
}

bool webScheme(const QUrl& url) {
    return url.scheme() == u"http"_s || url.scheme() == u"https"_s;
}

class Fetch : public QObject {
public:
    explicit Fetch(const FetchRequest& request)
        : m_request(request) {
        m_connectTimer.setSingleShot(true);
        m_stallTimer.setSingleShot(true);
        connect(&m_connectTimer, &QTimer::timeout, this, [] { fail(u"Connection timed out"_s); });
        connect(&m_stallTimer, &QTimer::timeout, this,
                [this] { fail(u"No data received for %1 ms"_s.arg(m_request.stallLimitMs)); });
        connect(&m_manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                [this](const QNetworkProxy&, QAuthenticator* auth) {
                    // Offered once: a proxy that refuses them gets its 407.
                    if (m_loginOffered)
                        return;
                    m_loginOffered = true;
                    if (const auto login = environmentProxyLogin()) {
                        auth->setUser(login->first);
                        auth->setPassword(login->second);
                    }
                });
    }

    void start() {
        // Tolerant: a blank or a bracket in a server's file name is sent percent-encoded.
        const QUrl url(m_request.url);
        if (!url.isValid() || url.host().isEmpty())
            fail(u"Invalid URL \"%1\""_s.arg(m_request.url));
        if (!webScheme(url))
            fail(u"Protocol \"%1\" is not supported, only \"http\" and \"https\""_s.arg(url.scheme()));
        m_host = url.host();

        if (m_request.proxyHost.isEmpty()) {
            m_manager.setProxy(environmentProxy(url));
        } else {
            bool ok = false;
            const ushort port = m_request.proxyPort.toUShort(&ok);
            if (!ok)
                fail(u"Invalid proxy port \"%1\""_s.arg(m_request.proxyPort));
            m_manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, m_request.proxyHost, port));
        }

        QNetworkRequest request(url);
        request.setRawHeader("User-Agent", "Mozilla/4.0 (compatible; ICS)");
        request.setRawHeader("Accept", "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
        request.setRawHeader("Pragma", "no-cache");
        request.setRawHeader("Cache-Control", "no-cache");
        // The sizes counted are the sizes on the server: no transparent decompression.
        request.setRawHeader("Accept-Encoding", "identity");
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(kMaxRedirects);
        const QByteArray caFile = qgetenv("RTCP_UPDATE_CA_FILE");
        if (!caFile.isEmpty()) {
            // A test's own authority, added to the system's.
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            if (!tls.addCaCertificates(QString::fromLocal8Bit(caFile)))
                fail(u"Cannot read the certificates in \"%1\""_s.arg(QString::fromLocal8Bit(caFile)));
            request.setSslConfiguration(tls);
        }

        m_reply = m_request.method == "HEAD" ? m_manager.head(request) : m_manager.get(request);
        m_reply->setReadBufferSize(256 * 1024);
        if (m_request.connectLimitMs > 0)
            m_connectTimer.start(static_cast<int>(m_request.connectLimitMs));
        connect(m_reply, &QNetworkReply::requestSent, this, [this] {
            m_connectTimer.stop();
            restartStallTimer();
        });
        connect(m_reply, &QNetworkReply::redirected, this, &Fetch::onRedirected);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &Fetch::restartStallTimer);
        connect(m_reply, &QNetworkReply::readyRead, this, &Fetch::onReadable);
        connect(m_reply, &QNetworkReply::finished, this, &Fetch::onFinished);
    }

private:
    void restartStallTimer() {
        if (m_request.stallLimitMs > 0)
            m_stallTimer.start(static_cast<int>(m_request.stallLimitMs));
    }

    void onRedirected(const QUrl& target) {
        // Another host could be anyone's; https never falls back to http.
        if (target.host().compare(m_host, Qt::CaseInsensitive) != 0)
            fail(u"Redirection to another host (%1) refused"_s.arg(target.host()));
        if (!webScheme(target) || (m_reply->url().scheme() == u"https"_s && target.scheme() != u"https"_s))
            fail(u"Redirection to \"%1\" refused"_s.arg(target.toString()));
        emit m_reply->redirectAllowed();
    }

    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    // A failing status carries no body worth having; a 401 answer does not fail. A 407 does:
    // it comes from the proxy, which refused the login, and nothing from the server came.
    bool failingStatus() const {
        const int code = status();
        return code >= 400 && code != 401;
    }

    void sendHead() {
        if (m_headSent)
            return;
        m_headSent = true;
        fetchrecord::Head head;
        head.status = status();
        head.reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        for (const auto& [name, value] : m_reply->rawHeaderPairs())
            head.lines.append(name + ": " + value);
        send(fetchrecord::encode(head));
    }

    void onReadable() {
        restartStallTimer();
        if (status() == 0 || (status() >= 300 && status() < 400))
            return; // a redirection's own body
        sendHead();
        const QByteArray bytes = m_reply->readAll();
        if (!failingStatus() && !bytes.isEmpty())
            send(fetchrecord::encodeData(bytes));
    }

    void onFinished() {
        m_connectTimer.stop();
        m_stallTimer.stop();
        const int code = status();
        if (code != 0) {
            sendHead();
            if (failingStatus()) {
                send(fetchrecord::encode(fetchrecord::Failed{
                    code, m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()}));
                QCoreApplication::exit(0);
                return;
            }
            const QByteArray rest = m_reply->readAll();
            if (!rest.isEmpty())
                send(fetchrecord::encodeData(rest));
        }
        const auto error = m_reply->error();
        const bool authAnswer = code == 401;
        if (error != QNetworkReply::NoError && !authAnswer)
            send(fetchrecord::encode(fetchrecord::Failed{kNoStatus, m_reply->errorString()}));
        else if (code >= 300 && code < 400)
            send(fetchrecord::encode(fetchrecord::Failed{kNoStatus, u"Too many redirections"_s}));
        else
            send(fetchrecord::encodeDone());
        QCoreApplication::exit(0);
    }

    FetchRequest m_request;
    QNetworkAccessManager m_manager;
    QNetworkReply* m_reply = nullptr;
    QString m_host;
    QTimer m_connectTimer;
    QTimer m_stallTimer;
    bool m_headSent = false;
    bool m_loginOffered = false;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    const auto request = FetchRequest::fromLine(in.readLine(64 * 1024));
    if (!request)
        fail(u"Not a request"_s);
    Fetch fetch(*request);
    fetch.start();
    return app.exec();
}
