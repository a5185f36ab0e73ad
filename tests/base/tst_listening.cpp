// A listener that runs out of descriptors pauses and comes back by itself.
#include "base/Listening.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <sys/resource.h>

class TestListening : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resumesWhenDescriptorsFree();
};

void TestListening::resumesWhenDescriptorsFree() {
    QTcpServer server;
    QStringList lines;
    std::vector<QTcpSocket*> accepted; // the server's children
    ResumeAfterAcceptErrors(server, [&lines](const QString& line) { lines << line; });
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* s = server.nextPendingConnection())
            accepted.push_back(s);
    });
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    // The clients live in another process, whose descriptors do not count here; they wait in
    // the listener's backlog until the event loop runs.
    QProcess clients;
    clients.start(QStringLiteral("bash"),
                  {QStringLiteral("-c"),
                   QStringLiteral("for i in $(seq 40); do exec {fd}<>/dev/tcp/127.0.0.1/%1 || "
                                  "exit 1; done; echo open; read -r line")
                       .arg(server.serverPort())});
    QVERIFY(clients.waitForStarted());
    QVERIFY(clients.waitForReadyRead(10000));
    QCOMPARE(clients.readAll(), QByteArray("open\n"));

    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
    const rlim_t used = rlim_t(QDir(QStringLiteral("/proc/self/fd"))
                                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                   .size());
    rlimit tight = saved;
    tight.rlim_cur = used + 10;
    QVERIFY(setrlimit(RLIMIT_NOFILE, &tight) == 0);
    QTRY_VERIFY(!lines.isEmpty());
    const size_t first = accepted.size();
    QVERIFY(first > 0 && first < 40);
    QCOMPARE(lines.front(),
             QStringLiteral(" Прием подключений на порту %1 приостановлен на 1 с: не хватает "
                            "дескрипторов файлов")
                 .arg(server.serverPort()));
    // Once per shortage, however often accept fails (a descriptor freed meanwhile may start a
    // second one).
    QTest::qWait(2500);
    QVERIFY2(lines.size() <= 2, qPrintable(lines.join(u'\n')));

    // Descriptors to spare again: the listener takes the waiting clients by itself.
    QVERIFY(setrlimit(RLIMIT_NOFILE, &saved) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(int(accepted.size()), 40, 5000);
    clients.closeWriteChannel();
    QVERIFY(clients.waitForFinished(5000));
}

QTEST_GUILESS_MAIN(TestListening)
#include "tst_listening.moc"
