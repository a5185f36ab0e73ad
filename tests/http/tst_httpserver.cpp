// The HTTP listener against real sockets on loopback: what a browser, a scraper and a hostile
// client get.
#include "base/Listening.h"
#include "http/HttpServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Sends the bytes and reads until the server closes or `until` is in what came back.
QByteArray exchange(quint16 port, const QByteArray& bytes, const QByteArray& until = {},
                    int waitMs = 3000) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000)) return "not connected";
    socket.write(bytes);
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs && socket.state() == QAbstractSocket::ConnectedState &&
           (until.isEmpty() || !got.contains(until))) {
        QTest::qWait(10);
        got += socket.readAll();
    }
    return got + socket.readAll();
}

QByteArray statusLine(const QByteArray& response) {
    return response.left(response.indexOf("\r\n"));
}
} // namespace

class TestHttpServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void answers_data();
    void answers();
    void keptConnectionServesInTurn();
    void refusedAddressGetsNothingRead();
    void connectionLimit();
    void slowHeadIsClosed();
    void bodiesAndLaterAnswers();
    void httpsOnly();

private:
    std::unique_ptr<HttpServer> server_;
    bool admit_ = true;
};

void TestHttpServer::init() {
    admit_ = true;
    server_ = std::make_unique<HttpServer>();
    server_->setAdmits([this](const QHostAddress&) { return admit_; });
    server_->route("/metrics", [](const HttpRequest& request) {
        return HttpResponse{200, "text/plain", "up 1\n" + request.query()};
    });
    QVERIFY(server_->listen(QHostAddress::LocalHost, 0));
}

void TestHttpServer::answers_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body"); // the end of the response
    QTest::newRow("GET") << QByteArray(
                                "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                         << QByteArray("HTTP/1.1 200 OK") << QByteArray("\r\n\r\nup 1\n");
    QTest::newRow("query, HTTP/1.0, bare newlines")
        << QByteArray("GET /metrics?a=1 HTTP/1.0\n\n") << QByteArray("HTTP/1.1 200 OK")
        << QByteArray("up 1\na=1");
    QTest::newRow("HEAD has no body")
        << QByteArray("HEAD /metrics HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.1 200 OK")
        << QByteArray("Content-Length: 5\r\nConnection: close\r\n\r\n");
    QTest::newRow("unknown path") << QByteArray("GET /nothing HTTP/1.0\r\n\r\n")
                                  << QByteArray("HTTP/1.1 404 Not Found") << QByteArray();
    QTest::newRow("other method") << QByteArray("DELETE /metrics HTTP/1.1\r\n\r\n")
                                  << QByteArray("HTTP/1.1 405 Method Not Allowed") << QByteArray();
    // A body is answered before a byte of it is read: most of this one is never sent.
    QTest::newRow("body") << QByteArray("POST /metrics HTTP/1.1\r\nContent-Length: 1000000000\r\n"
                                        "\r\nxxxx")
                          << QByteArray("HTTP/1.1 413 Content Too Large") << QByteArray();
    QTest::newRow("chunked body")
        << QByteArray("GET /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello")
        << QByteArray("HTTP/1.1 413 Content Too Large") << QByteArray();
    QTest::newRow("unreadable length")
        << QByteArray("GET /metrics HTTP/1.1\r\nContent-Length: lots\r\n\r\n")
        << QByteArray("HTTP/1.1 413 Content Too Large") << QByteArray();
    QTest::newRow("TLS hello") << QByteArray::fromHex("160301020001000001fc0303")
                               << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray();
    QTest::newRow("header without a colon")
        << QByteArray("GET /metrics HTTP/1.1\r\nHost x\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray();
    QTest::newRow("head too large")
        << QByteArray("GET /metrics HTTP/1.1\r\nX: " + QByteArray(9000, 'a') + "\r\n\r\n")
        << QByteArray("HTTP/1.1 431 Request Header Fields Too Large") << QByteArray();
}

void TestHttpServer::answers() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    const QByteArray response = exchange(server_->port(), request);
    QCOMPARE(statusLine(response), status);
    QVERIFY2(response.endsWith(body), response.constData());
    QCOMPARE(server_->connections(), 0); // each of these closes
}

// Two requests in one write on a kept connection: two answers in order, the connection stays.
void TestHttpServer::keptConnectionServesInTurn() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(socket.waitForConnected(3000));
    socket.write("GET /metrics?1 HTTP/1.1\r\n\r\nGET /metrics?2 HTTP/1.1\r\n\r\n");
    QByteArray got;
    QTRY_VERIFY((got += socket.readAll()).count("HTTP/1.1 200 OK") == 2);
    QVERIFY(got.indexOf("up 1\n1") < got.indexOf("up 1\n2"));
    QCOMPARE(server_->served(), quint64(2));
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(server_->connections(), 1);
}

void TestHttpServer::refusedAddressGetsNothingRead() {
    admit_ = false;
    // The refusal comes before the request is even sent.
    const QByteArray response = exchange(server_->port(), QByteArray());
    QCOMPARE(statusLine(response), QByteArray("HTTP/1.1 403 Forbidden"));
    QCOMPARE(server_->refused(), quint64(1));
    QCOMPARE(server_->served(), quint64(0));
}

void TestHttpServer::connectionLimit() {
    server_->setMaxConnections(2);
    QTcpSocket first;
    QTcpSocket second;
    for (QTcpSocket* s : {&first, &second}) {
        s->connectToHost(QHostAddress::LocalHost, server_->port());
        QVERIFY(s->waitForConnected(3000));
    }
    QTRY_COMPARE(server_->connections(), 2);
    QCOMPARE(statusLine(exchange(server_->port(), "GET /metrics HTTP/1.0\r\n\r\n")),
             QByteArray("HTTP/1.1 503 Service Unavailable"));
    // Idle ones give way once they have been quiet a while: idle connections cannot shut a
    // scraper out.
    QTest::qWait(kQuietToGiveWayMs + 200);
    QCOMPARE(statusLine(exchange(server_->port(), "GET /metrics HTTP/1.0\r\n\r\n")),
             QByteArray("HTTP/1.1 200 OK"));
    QTRY_VERIFY(first.state() == QAbstractSocket::UnconnectedState ||
                second.state() == QAbstractSocket::UnconnectedState);
}

// A head that never ends holds its connection no longer than the idle time.
void TestHttpServer::slowHeadIsClosed() {
    server_->setIdleTimeout(200);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(socket.waitForConnected(3000));
    // A byte every 50 ms for up to 5 s: the trickle must not keep it open.
    for (int i = 0; i < 100 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.write("X");
        QTest::qWait(50);
    }
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(server_->connections(), 0);
}

// A body within the bound reaches the fallback whole, however it is cut; an answer made later
// goes out in its turn, ahead of the next request on the connection.
void TestHttpServer::bodiesAndLaterAnswers() {
    server_->setMaxBodyBytes(64);
    quint64 waiting = 0;
    server_->setFallback([&waiting](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (request.path() == "/later") {
            waiting = request.connection;
            return std::nullopt;
        }
        return HttpResponse{200, "text/plain", request.method + ' ' + request.body};
    });
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(socket.waitForConnected(3000));
    socket.write("POST /echo HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello");
    QTest::qWait(50);
    socket.write(" world");
    QByteArray got;
    QTRY_VERIFY((got += socket.readAll()).endsWith("POST hello world"));
    socket.write("GET /later HTTP/1.1\r\n\r\nGET /echo HTTP/1.1\r\n\r\n");
    QTRY_VERIFY(waiting != 0);
    QTest::qWait(100);
    QCOMPARE(socket.readAll(), QByteArray()); // the second waits for the first
    server_->answer(waiting, {200, "text/plain", "done"});
    got.clear();
    QTRY_VERIFY((got += socket.readAll()).endsWith("GET "));
    QVERIFY(got.indexOf("done") < got.indexOf("GET "));
    // Over the bound: refused before it is read.
    const QByteArray over =
        exchange(server_->port(), "POST /echo HTTP/1.1\r\nContent-Length: 65\r\n\r\n");
    QCOMPARE(statusLine(over), QByteArray("HTTP/1.1 413 Content Too Large"));
}

// With a certificate and key the port speaks HTTPS only; files that will not do are named.
void TestHttpServer::httpsOnly() {
    QTemporaryDir dir;
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                   "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1"});
    QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
    QString error;
    HttpServer bad;
    QVERIFY(!bad.setTls(dir.filePath("missing.pem"), dir.filePath("key.pem"), &error));
    QVERIFY2(error.startsWith(QStringLiteral("Не удалось прочитать сертификат")),
             qPrintable(error));
    QVERIFY(!bad.setTls(dir.filePath("key.pem"), dir.filePath("key.pem"), &error));
    QVERIFY2(error.contains(QStringLiteral("нет сертификата PEM")), qPrintable(error));

    HttpServer server;
    server.route("/metrics", [](const HttpRequest&) {
        return HttpResponse{200, "text/plain", "up 1\n"};
    });
    QVERIFY(server.setTls(dir.filePath("cert.pem"), dir.filePath("key.pem"), &error));
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QSslSocket tls;
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    QTRY_VERIFY(tls.isEncrypted());
    tls.write("GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n");
    QByteArray got;
    QTRY_VERIFY((got += tls.readAll()).endsWith("up 1\n"));
    QVERIFY(got.startsWith("HTTP/1.1 200 OK"));
    // Plain HTTP on it gets no answer.
    const QByteArray plain = exchange(server.port(), "GET /metrics HTTP/1.1\r\n\r\n", {}, 1000);
    QVERIFY(!plain.contains("up 1"));
}

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
