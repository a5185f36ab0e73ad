/*
 * Joins a simulated network to each kind of link and drives the far end as the real program would,
 * through a pseudo-terminal or a TCP socket on the same machine. Request bytes go from the link
 * into the network, and its output goes back to the link. Both ends run in one thread, so the
 * waits have to keep the event loop turning. The last test checks on its own how output is held
 * back to imitate a slow line.
 */
#include "LinePacer.h"
#include "PtyTransport.h"
#include "SimHarness.h"
#include "TcpTransport.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// The two links as the program uses them: a real pseudo-terminal and a real loopback socket.
class TestSimLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ptyAnswersAndSurvivesReopen();
    void ptyRefusesToReplaceAFile();
    void serialPortOpensThePty();
    void tcpReconnectsAfterDrop();
    void pacer_data();
    void pacer();
};

namespace {
const QByteArray kPanRead = hex("3C 03 00 03 3E");
const QByteArray kPanAnswer = hex("3C 43 02 1B 50 0A 3E");

// Opens the linked device as the program would: raw, non-blocking.
int openSerial(const QString& path) {
    // O_NOCTTY keeps the device from becoming the test's controlling terminal. O_NONBLOCK makes
    // read() return at once when there is nothing, so the polling loop in readSerial() can serve
    // the simulator in between.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// Gives back what has arrived after five seconds at most, even if that is fewer than count bytes,
// so the caller's compare shows how far the answer got.
QByteArray readSerial(int fd, int count) {
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            char buffer[512];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, n);
            return got.size() >= count;
        },
        5000);
    return got;
}

// Joins both directions. Call it once for each pair, as a second call would deliver the bytes
// twice. The lambda holds a reference to the network, and naming the network as context ends that
// connection when it is destroyed.
void wire(sim::Transport& link, sim::ModemNetwork& network) {
    QObject::connect(&link, &sim::Transport::received, &network,
                     [&](const QByteArray& b) { network.receive(b); });
    QObject::connect(&network, &sim::ModemNetwork::output, &link, &sim::Transport::write);
}
} // namespace

void TestSimLink::ptyAnswersAndSurvivesReopen() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttySIM"));
    SimHarness sim;
    sim::PtyTransport pty(path);
    QString error;
    QVERIFY2(pty.open(&error), qPrintable(error));
    QVERIFY(QFileInfo(path).isSymLink());
    wire(pty, sim.network);
    // The second round is the real test: closing the last descriptor hangs up the device, and the
    // transport has to keep serving the same path after that.
    for (int round = 0; round < 2; ++round) { // the program may close and open its port again
        const int fd = openSerial(path);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, kPanRead.constData(), size_t(kPanRead.size())), kPanRead.size());
        QCOMPARE(readSerial(fd, int(kPanAnswer.size())).toHex(' '), kPanAnswer.toHex(' '));
        ::close(fd);
    }
}

// The program opens the link as a serial port; the port settings it applies must not matter.
void TestSimLink::serialPortOpensThePty() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttySIM"));
    SimHarness sim;
    sim::PtyTransport pty(path);
    QString error;
    QVERIFY2(pty.open(&error), qPrintable(error));
    wire(pty, sim.network);
    QSerialPort port(path);
    port.setBaudRate(QSerialPort::Baud115200);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    port.write(kPanRead);
    QByteArray got;
    // QSerialPort sends and receives from the event loop, which qWaitFor() runs between tries. A
    // plain loop around readAll() would see nothing.
    QVERIFY(QTest::qWaitFor(
        [&] {
            got += port.readAll();
            return got.size() >= kPanAnswer.size();
        },
        5000));
    QCOMPARE(got.toHex(' '), kPanAnswer.toHex(' '));
}

// An ordinary file at the link's path must make open() fail with a message that gives the reason.
void TestSimLink::ptyRefusesToReplaceAFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    sim::PtyTransport pty(path);
    QString error;
    QVERIFY(!pty.open(&error));
    QVERIFY(error.contains(QStringLiteral("not a symbolic link")));
}

void TestSimLink::tcpReconnectsAfterDrop() {
    QTcpServer server;
    // No port is given, so the system picks a free one. That is why the link is built only after
    // listen(), from serverPort().
    QVERIFY(server.listen(QHostAddress::LocalHost));
    SimHarness sim;
    sim::TcpTransport link(QStringLiteral("127.0.0.1"), server.serverPort(), 10);
    wire(link, sim.network);
    QString error;
    QVERIFY(link.open(&error));
    for (int round = 0; round < 2; ++round) {
        QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
        // The server would otherwise own the socket until its own end. The pointer deletes it at
        // the end of each round.
        std::unique_ptr<QTcpSocket> program(server.nextPendingConnection());
        // The server can see the connection before the link's own socket has reported it, so both
        // sides are waited for.
        QVERIFY(QTest::qWaitFor([&] { return link.isConnected(); }, 5000));
        program->write(kPanRead);
        // waitForReadyRead() blocks the thread, and the link lives in this same thread. Slices of
        // 10 ms let the event loop run in between, so that the request can be read and answered.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return program->bytesAvailable() >= kPanAnswer.size() ||
                       program->waitForReadyRead(10);
            },
            5000));
        QCOMPARE(program->readAll().toHex(' '), kPanAnswer.toHex(' '));
        program->disconnectFromHost(); // the simulator dials again
    }
}

void TestSimLink::pacer_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QByteArray>("atOnce"); // what leaves before the event loop runs
    // 100 ms a byte, or 200 ms between chunks: surely still pending right after the pushes.
    QTest::newRow("line speed") << 100 << 0 << QByteArray();
    // The first chunk leaves at once, as nothing went before it, and only the second waits for the
    // gap. At line speed even the first one waits.
    QTest::newRow("gap") << 0 << 200 << hex("0102");
    // Zero switches off either kind of delay, and with both off the chunks leave within push()
    // itself.
    QTest::newRow("neither") << 0 << 0 << hex("010203");
}

void TestSimLink::pacer() {
    QFETCH(int, baud);
    QFETCH(int, gapMs);
    QFETCH(QByteArray, atOnce);
    sim::LinePacer pacer(baud, gapMs);
    QByteArrayList got;
    connect(&pacer, &sim::LinePacer::ready, this, [&](const QByteArray& b) { got += b; });
    pacer.push(hex("0102"));
    pacer.push(hex("03"));
    // No event has been handled since the pushes, so this holds just what left from within them.
    QCOMPARE(got.join(), atOnce);
    QVERIFY(QTest::qWaitFor([&] { return got.size() == 2; }, 5000));
    QCOMPARE(got, (QByteArrayList{hex("0102"), hex("03")})); // in order, never merged
}

QTEST_GUILESS_MAIN(TestSimLink)
#include "tst_simlink.moc"
