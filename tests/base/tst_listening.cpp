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
    std::vector<std::unique_ptr<QTcpSocket>> accepted;
    ResumeAfterAcceptErrors(server, [&lines](const QString& line) { lines << line; });
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* s = server.nextPendingConnection())
            accepted.emplace_back(s);
    });
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    // The clients live in another process, whose descriptors do not count here.
    QProcess clients;
    clients.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"), QStringLiteral("import socket, sys\n"
                                              "s = [socket.create_connection(('127.0.0.1', %1)) "
                                              "for _ in range(40)]\n"
                                              "print('open', flush=True)\n"
                                              "sys.stdin.read()\n")
                                   .arg(server.serverPort())});
    QVERIFY(clients.waitForStarted());

    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
    const rlim_t used = rlim_t(QDir(QStringLiteral("/proc/self/fd")).count());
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

    accepted.clear(); // descriptors free again: the listener takes the waiting clients
    QVERIFY(setrlimit(RLIMIT_NOFILE, &saved) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(int(accepted.size()), 40 - int(first), 5000);
    clients.closeWriteChannel();
    QVERIFY(clients.waitForFinished(5000));
}

QTEST_GUILESS_MAIN(TestListening)
#include "tst_listening.moc"
