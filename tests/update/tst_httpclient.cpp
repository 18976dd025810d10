#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "httpresponder.h"
#include "syndropper.h"
#include "testpki.h"
#include "testproxy.h"
#include "update/fetchrecords.h"
#include "update/httpclient.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// The update's client against real servers: plain, TLS with a test authority, IPv6 and through
// a proxy that wants a login, with the limits and the ways a request ends early.
class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    void init() {
        qunsetenv("RTCP_UPDATE_CA_FILE");
        for (const char* name : {"http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            qunsetenv(name);
    }

    void recordsSurviveAnySplit() {
        const QByteArray stream = fetchrecord::encode(fetchrecord::Head{200, u"OK"_s, {"A: b"}}) +
                                  fetchrecord::encodeData("one\ntwo") + fetchrecord::encodeData("") +
                                  fetchrecord::encodeDone();
        for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
            fetchrecord::Reader reader;
            QList<fetchrecord::Record> records;
            for (QByteArrayView part :
                 {QByteArrayView(stream).first(cut), QByteArrayView(stream).sliced(cut)}) {
                reader.feed(part);
                while (auto r = reader.next())
                    records.append(*r);
            }
            QCOMPARE(records.size(), 4);
            QCOMPARE(std::get<fetchrecord::Head>(records[0]).lines, QList<QByteArray>{"A: b"});
            QCOMPARE(std::get<fetchrecord::Data>(records[1]).bytes, QByteArray("one\ntwo"));
            QVERIFY(std::holds_alternative<fetchrecord::Done>(records[3]));
        }
        fetchrecord::Reader reader;
        reader.feed("X junk\n");
        QVERIFY(!reader.next());
        QVERIFY(reader.broken());
    }

    void getOverEveryRoad_data() {
        QTest::addColumn<QString>("road");
        QTest::newRow("plain") << u"plain"_s;
        QTest::newRow("TLS, test authority") << u"tls"_s;
        QTest::newRow("IPv6 ::1") << u"ipv6"_s;
        QTest::newRow("proxy with login") << u"proxy"_s;
        QTest::newRow("TLS through the proxy") << u"tls proxy"_s;
    }
    void getOverEveryRoad() {
        QFETCH(QString, road);
        std::optional<TestPki> pki;
        QSslConfiguration tls;
        if (road.startsWith(u"tls"_s)) {
            pki.emplace();
            if (!pki->ready())
                QSKIP(qPrintable(pki->errorString()));
            tls = pki->serverConfiguration();
            qputenv("RTCP_UPDATE_CA_FILE", QFile::encodeName(pki->caFile()));
        }
        HttpResponder server(road == u"ipv6"_s ? QHostAddress(QHostAddress::LocalHostIPv6)
                                               : QHostAddress(QHostAddress::LocalHost),
                             tls);
        if (!server.listening())
            QSKIP("no IPv6 loopback (::1) on this machine");
        server.route("/a.txt", HttpResponder::ok("the body"));
        TestProxy proxy("operator", "geheim");
        if (road.endsWith(u"proxy"_s)) {
            const QByteArray at = "http://operator:geheim@127.0.0.1:" + QByteArray::number(proxy.port());
            qputenv("http_proxy", at);
            qputenv("https_proxy", at);
        }
        HttpClient client(QStringLiteral(FETCH_PROGRAM));
        QBuffer body;
        body.open(QIODevice::WriteOnly);
        client.setReceiveStream(&body);
        client.setUrl(server.url(u"/a.txt"_s));
        const auto got = client.get();
        QVERIFY2(got, qPrintable(got.message()));
        QCOMPARE(body.data(), QByteArray("the body"));
        QCOMPARE(client.receivedCount(), 8);
        const auto& request = server.requests().value(0);
        QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/4.0 (compatible; ICS)"));
        QCOMPARE(request.header("Pragma"), QByteArray("no-cache"));
        if (road.endsWith(u"proxy"_s)) {
            QCOMPARE(proxy.passed().size(), 1);
            QVERIFY(proxy.passed()[0].startsWith(road == u"proxy"_s ? "GET http://127.0.0.1:"
                                                                    : "CONNECT 127.0.0.1:"));
        }
    }

    void refusals_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("TLS from an unknown authority") << u"untrusted"_s << u"SSL"_s;
        QTest::newRow("file scheme") << u"file"_s << u"Invalid URL"_s;
        QTest::newRow("ftp scheme") << u"ftp"_s << u"Protocol \"ftp\" is not supported"_s;
        QTest::newRow("redirect to another host") << u"other host"_s << u"another host"_s;
        QTest::newRow("status 500") << u"500"_s << u"Server Broke"_s;
        QTest::newRow("wrong proxy login") << u"bad login"_s << u"Proxy Authentication Required"_s;
        QTest::newRow("body over the limit") << u"limit"_s << u"larger than 100 bytes"_s;
        QTest::newRow("no length, over the limit") << u"limit unannounced"_s << u"larger than 100 bytes"_s;
        QTest::newRow("cut short") << u"cut"_s << u""_s;
    }
    void refusals() {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        std::optional<TestPki> pki;
        if (what == u"untrusted"_s) {
            pki.emplace();
            if (!pki->ready())
                QSKIP(qPrintable(pki->errorString()));
        }
        HttpResponder server(QHostAddress(QHostAddress::LocalHost),
                             pki ? pki->serverConfiguration() : QSslConfiguration());
        server.route("/a.txt", HttpResponder::ok("fine"));
        server.route("/away",
                     HttpResponder::redirect(u"http://localhost:%1/a.txt"_s.arg(server.port()).toLatin1()));
        server.route("/500", HttpResponder::status(500, "Server Broke"));
        server.route("/big", HttpResponder::ok(QByteArray(5000, 'b')));
        server.route("/unannounced",
                     {"HTTP/1.1 200 OK\r\nConnection: close\r\n", QByteArray(5000, 'u'), -1, 4000});
        auto cut = HttpResponder::ok(QByteArray(5000, 'c'));
        cut.cutAfter = 2000;
        server.route("/cut", cut);
        TestProxy proxy("operator", "geheim");
        QString url = server.url(u"/a.txt"_s);
        HttpClient client(QStringLiteral(FETCH_PROGRAM));
        if (what == u"file"_s)
            url = u"file:///etc/passwd"_s;
        if (what == u"ftp"_s)
            url = u"ftp://127.0.0.1/a.txt"_s;
        if (what == u"other host"_s)
            url = server.url(u"/away"_s);
        if (what == u"500"_s)
            url = server.url(u"/500"_s);
        if (what == u"bad login"_s)
            qputenv("http_proxy", "http://operator:fout@127.0.0.1:" + QByteArray::number(proxy.port()));
        if (what.startsWith(u"limit"_s)) {
            client.setBodyLimit(100);
            url = server.url(what == u"limit"_s ? u"/big"_s : u"/unannounced"_s);
        }
        if (what == u"cut"_s)
            url = server.url(u"/cut"_s);
        QBuffer body;
        body.open(QIODevice::WriteOnly);
        client.setReceiveStream(&body);
        client.setUrl(url);
        const auto got = client.get();
        QVERIFY(!got);
        QVERIFY2(got.message().contains(reason), qPrintable(got.message()));
        QCOMPARE(got.failure().code, what == u"500"_s ? 500 : what == u"bad login"_s ? 407 : 404);
        QVERIFY(body.data().size() <= 4096);
        if (what == u"bad login"_s) {
            QCOMPARE(proxy.passed().size(), 0);
            QVERIFY(proxy.refused() >= 1);
        }
        if (what == u"other host"_s)
            QCOMPARE(server.requests().size(), 1);
    }

    void redirectOnTheSameHostAndAuthAnswers() {
        HttpResponder server;
        server.route("/moved", HttpResponder::redirect("/a.txt"));
        server.route("/a.txt", HttpResponder::ok("here"));
        server.route("/auth", HttpResponder::status(401, "Unauthorized", "still notes"));
        HttpClient client(QStringLiteral(FETCH_PROGRAM));
        QBuffer body;
        body.open(QIODevice::WriteOnly);
        client.setReceiveStream(&body);
        client.setUrl(server.url(u"/moved"_s));
        QVERIFY(client.get());
        QCOMPARE(body.data(), QByteArray("here"));
        body.buffer().clear();
        body.seek(0);
        client.setUrl(server.url(u"/auth"_s));
        QVERIFY(client.get());
        QCOMPARE(body.data(), QByteArray("still notes"));
        client.setUrl(server.url(u"/a.txt"_s));
        QVERIFY(client.head());
        QVERIFY(client.headerLines().contains("Content-Length: 4"));
    }

    // A server that never answers, one that stops sending, a cancel and a quit: each ends the
    // request within its limit and leaves no helper behind.
    void silentServersEnd_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("connect limit") << u"connect"_s;
        QTest::newRow("no reply, stall limit") << u"silent"_s;
        QTest::newRow("body stops, stall limit") << u"stops"_s;
        QTest::newRow("cancel") << u"cancel"_s;
        QTest::newRow("quit") << u"quit"_s;
    }
    void silentServersEnd() {
        QFETCH(QString, how);
        SynDropper dropper;
        if (how == u"connect"_s && !dropper.ready())
            QSKIP("no listener with a full queue on this machine");
        HttpResponder server;
        auto silent = HttpResponder::ok("x");
        silent.silent = true;
        server.route("/silent", silent);
        auto stops = HttpResponder::ok(QByteArray(100, 's'));
        stops.holdAfter = 10;
        server.route("/stops", stops);
        HttpClient client(QStringLiteral(FETCH_PROGRAM));
        client.setLimits(400ms, 400ms);
        if (how == u"cancel"_s || how == u"quit"_s)
            client.setLimits(60s, 60s);
        QString url = server.url(how == u"stops"_s ? u"/stops"_s : u"/silent"_s);
        if (how == u"connect"_s)
            url = u"http://127.0.0.1:%1/a"_s.arg(dropper.port());
        client.setUrl(url);
        QElapsedTimer clock;
        connect(&server, &HttpResponder::requestReceived, this, [&] {
            clock.start();
            if (how == u"cancel"_s)
                QTimer::singleShot(100, &client, [&client] { client.abort(); });
            if (how == u"quit"_s)
                QTimer::singleShot(100, qApp, [] { QCoreApplication::quit(); });
        });
        clock.start();
        std::optional<Result<void>> result;
        if (how == u"quit"_s) {
            // A quit stops the application's loop, so the request runs inside it, as in the window.
            QTimer::singleShot(0, &client, [&] { result = client.get(); });
            QCoreApplication::exec();
        } else {
            result = client.get();
        }
        const qint64 took = clock.elapsed();
        QVERIFY(result);
        const auto& got = *result;
        QVERIFY(!got);
        QVERIFY2(took < 1500, qPrintable(QString::number(took)));
        const QString expected = how == u"connect"_s                      ? u"Connection timed out"_s
                                 : how == u"cancel"_s || how == u"quit"_s ? u"Operation aborted"_s
                                                                          : u"No data received for 400 ms"_s;
        QCOMPARE(got.message(), expected);
        QCOMPARE(client.interrupted(), how == u"cancel"_s || how == u"quit"_s);
        QVERIFY(!client.busy());
        // The helper is gone: nothing of ours is a child of this process any more.
        QProcess ps;
        ps.start(u"ps"_s,
                 {u"--ppid"_s, QString::number(QCoreApplication::applicationPid()), u"-o"_s, u"comm="_s});
        QVERIFY(ps.waitForFinished());
        QVERIFY(!ps.readAllStandardOutput().contains("rtcpipclient-fe"));
    }

    void missingHelperFails() {
        HttpClient client(u"/nonexistent/rtcpipclient-fetch"_s);
        client.setUrl(u"http://127.0.0.1:1/"_s);
        const auto got = client.get();
        QVERIFY(!got);
        QVERIFY2(got.message().startsWith(u"Cannot start"_s), qPrintable(got.message()));
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
