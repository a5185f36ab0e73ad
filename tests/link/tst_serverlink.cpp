// The coordinator behind a real serial device server: ser2net, started by the test on loopback
// in front of the simulator's pseudo-terminal, as a raw TCP port and as telnet with RFC 2217.
#include "firmware/BootloaderProcedure.h"
#include "shell/Station.h"
#include "support/SimLine.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>

namespace {
constexpr double kTimeScale = 0.1; // the pauses before reconnecting: 100 ms, doubling to 3 s
const QString kOpened = QStringLiteral(" Открыто соединение с координатором ");
const QString kRfc2217 = QStringLiteral("telnet(rfc2217)");

// Whether something listens on the loopback port: looked up in the kernel's table, since a
// probing connection would take the server's one connection.
bool listening(quint16 port) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QString::fromLatin1(table)};
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray wanted = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 3 && f[1].endsWith(':' + wanted) && f[3] == "0A") return true;
        }
    }
    return false;
}

// ser2net with one connection on 127.0.0.1, started, stopped and killed by the test; set up as
// the README suggests for a coordinator (each reply passed on at once).
class Ser2net {
public:
    // The accepter's telnet layer: "" (raw TCP), "telnet" or "telnet(rfc2217)".
    Ser2net(const QString& dir, const QString& device, const QString& telnet)
        : config_(dir + QStringLiteral("/ser2net.yaml")), port(freePort()) {
        QFile file(config_);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(QStringLiteral("%YAML 1.1\n---\nconnection: &box\n"
                                  "  accepter: %1tcp(nodelay),127.0.0.1,%2\n"
                                  "  connector: serialdev,%3,9600n81,local\n"
                                  "  options:\n    kickolduser: true\n    chardelay: false\n")
                       .arg(telnet.isEmpty() ? QString() : telnet + u',')
                       .arg(port)
                       .arg(device)
                       .toUtf8());
    }
    ~Ser2net() { kill(); }

    bool start() {
        process_.start(QStringLiteral("ser2net"), {"-n", "-u", "-c", config_});
        return process_.waitForStarted(5000) &&
               QTest::qWaitFor([this] { return listening(port) || !running(); }, 5000) && running();
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    void pause(bool paused) { ::kill(pid_t(process_.processId()), paused ? SIGSTOP : SIGCONT); }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QString config_;
    QProcess process_;

public:
    const quint16 port;
};

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size());
}

qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

QByteArray readRequest(int meter) {
    return sim::WithModbusCrc(QByteArray::fromHex("0300000001").prepend(char(meter)));
}
// The default network's meters hold 1000 + their address in register 0.
QByteArray expectedReply(int meter) {
    QByteArray pdu = QByteArray::fromHex("000302");
    pdu[0] = char(meter);
    pdu.append(char((1000 + meter) >> 8)).append(char((1000 + meter) & 0xFF));
    return sim::WithModbusCrc(pdu);
}
} // namespace

class TestServerLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void metersAnswerThroughTheBox_data();
    void metersAnswerThroughTheBox();
    void boxRestartedHundredTimes();
    void stoppedBoxIsNoticed();
    void firmwareUpdateThroughTheBox();
    void rawLinkRefusesTheUpdate();
    void headlessUpdateWaitsForTheBox();

private:
    void startStation(const QString& scheme, quint16 port, bool boxUp = true);
    int logged(const QString& text) const;
    QByteArray ask(QTcpSocket& client, int meter, int waitMs = 5000);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<Ser2net> box_;
    std::unique_ptr<ScriptedPrompts> prompts_;
    std::unique_ptr<Station> station_;
};

void TestServerLink::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    sim_ = std::make_unique<SimProcess>();
    prompts_ = std::make_unique<ScriptedPrompts>();
}

void TestServerLink::cleanup() {
    if (station_) station_->AStop();
    station_.reset();
    box_.reset();
    sim_.reset();
    dir_.reset();
}

void TestServerLink::startStation(const QString& scheme, quint16 port, bool boxUp) {
    station_ = std::make_unique<Station>(*prompts_);
    station_->FormCreate(dir_->path(), dir_->path(), [&](Settings& s) {
        s.dBCComN = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
        s.beComSpeed = QStringLiteral("19200");
        s.cbNetStart = false;
        s.dBCTCP = 0;
        s.ModbusTcpPort = 0;
        s.eReplyTimeout = 10; // 500 ms
    });
    station_->setTimeScale(kTimeScale);
    station_->table().setRows(
        RowsFor({"200000001", "200000002", "200000003", "200000004", "200000005", "200000006"}));
    station_->AStart();
    QVERIFY(station_->fields().b_start);
    if (boxUp) QTRY_VERIFY_WITH_TIMEOUT(logged(kOpened) == 1, 10000);
}

int TestServerLink::logged(const QString& text) const {
    return int(station_->log().lines().filter(text).size());
}

QByteArray TestServerLink::ask(QTcpSocket& client, int meter, int waitMs) {
    client.write(readRequest(meter));
    (void)QTest::qWaitFor([&] { return client.bytesAvailable() >= 7; }, waitMs);
    return client.readAll();
}

void TestServerLink::metersAnswerThroughTheBox_data() {
    QTest::addColumn<QString>("telnet");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("line"); // as the pseudo-terminal is set
    QTest::newRow("raw") << QString() << "tcp"
                         << "9600 8N1";
    QTest::newRow("rfc2217") << kRfc2217 << "rfc2217"
                             << "19200 8N1";
    // Telnet without port control: said once, the box's settings stay, the link stays up.
    QTest::newRow("telnet, port control refused") << "telnet"
                                                  << "rfc2217"
                                                  << "9600 8N1";
}

void TestServerLink::metersAnswerThroughTheBox() {
    QFETCH(QString, telnet);
    QFETCH(QString, scheme);
    QFETCH(QString, line);
    QVERIFY(sim_->startOnPty(dir_->path()));
    box_ = std::make_unique<Ser2net>(dir_->path(), sim_->link, telnet);
    // The box is not there yet: said once, then tried again until it is.
    startStation(scheme, box_->port, false);
    const QString address = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(box_->port);
    QTRY_COMPARE_WITH_TIMEOUT(logged(QStringLiteral(" Нет соединения с координатором ") + address +
                                     QStringLiteral(": соединение отклонено")),
                              1, 5000);
    QTest::qWait(500); // several attempts
    QCOMPARE(logged(QStringLiteral("соединени")), 1);
    QVERIFY(box_->start());
    QTRY_VERIFY_WITH_TIMEOUT(logged(kOpened) == 1, 10000);
    QVERIFY(station_->LinkSummary().startsWith(QStringLiteral("Координатор по адресу ") + address));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, station_->bridge().Srv()->port());
    QVERIFY(client.waitForConnected(5000));
    for (int meter = 1; meter <= 6; ++meter)
        QCOMPARE(ask(client, meter).toHex(), expectedReply(meter).toHex());
    QTRY_VERIFY2_WITH_TIMEOUT(sim_->errors().contains("line " + line.toLatin1()),
                              sim_->errors().right(300).constData(), 5000);
    const int refused = logged(QStringLiteral(" не управляет портом (RFC 2217)"));
    QCOMPARE(refused, telnet == u"telnet" ? 1 : 0);
    if (refused) {
        QTest::qWait(3000); // longer than a port control query may go unanswered
        QCOMPARE(ask(client, 1).toHex(), expectedReply(1).toHex());
        QCOMPARE(logged(kOpened), 1);
    }
}

// ser2net killed and started again, a client asking the meters throughout: the link is back
// soon after the box each time, no reply reaches the wrong request, nothing leaks.
void TestServerLink::boxRestartedHundredTimes() {
    QVERIFY(sim_->startOnPty(dir_->path()));
    box_ = std::make_unique<Ser2net>(dir_->path(), sim_->link, kRfc2217);
    QVERIFY(box_->start());
    startStation(QStringLiteral("rfc2217"), box_->port);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, station_->bridge().Srv()->port());
    QVERIFY(client.waitForConnected(5000));

    int wrong = 0;
    int meter = 0;
    // Asked until a reply comes; one that does not fit its request counts as wrong. A request
    // without a reply in 2 s (four reply timeouts) is given up, and a reply to it arriving later
    // would be wrong for the next. Returns how long it took.
    const auto answered = [&] {
        QElapsedTimer back;
        back.start();
        for (bool done = false; !done && back.elapsed() < 10000;) {
            meter = meter % 6 + 1;
            const QByteArray reply = ask(client, meter, 2000);
            done = reply == expectedReply(meter);
            if (!reply.isEmpty() && !done) ++wrong;
        }
        return back.elapsed();
    };
    QVERIFY(answered() < 10000);
    const int descriptors = openDescriptors();
    const qint64 rss = residentKb();
    qint64 longestReturnMs = 0;
    constexpr int kRestarts = 100;
    for (int restart = 1; restart <= kRestarts; ++restart) {
        box_->kill();
        QVERIFY(box_->start());
        longestReturnMs = std::max(longestReturnMs, answered());
    }
    QCOMPARE(wrong, 0);
    QCOMPARE(logged(kOpened), kRestarts + 1);
    QCOMPARE(logged(QStringLiteral(": сервер портов закрыл соединение")), kRestarts);
    QVERIFY2(longestReturnMs < 5000, qPrintable(QString::number(longestReturnMs)));
    QCOMPARE(openDescriptors(), descriptors);
#ifndef __SANITIZE_ADDRESS__ // the sanitizer holds freed memory back for a while
    QVERIFY2(residentKb() - rss < 4096,
             qPrintable(QStringLiteral("%1 -> %2 kB").arg(rss).arg(residentKb())));
#else
    Q_UNUSED(rss);
#endif
    qInfo("longest return after a restart %lld ms", longestReturnMs);
}

// A box that stops answering without closing the connection: the server's port control goes
// unanswered and the link is given up (within 25 s unscaled), then taken up again once it is back.
void TestServerLink::stoppedBoxIsNoticed() {
    QVERIFY(sim_->startOnPty(dir_->path()));
    box_ = std::make_unique<Ser2net>(dir_->path(), sim_->link, kRfc2217);
    QVERIFY(box_->start());
    startStation(QStringLiteral("rfc2217"), box_->port);
    box_->pause(true);
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        logged(QStringLiteral(" Потеряно соединение с координатором rfc2217://")) == 1, 10000);
    QVERIFY(clock.elapsed() <= 2500 * 1.2 + 500);
    QVERIFY(station_->LinkSummary().contains(QStringLiteral(" · нет соединения")));
    box_->pause(false);
    QTRY_VERIFY_WITH_TIMEOUT(logged(kOpened) == 2, 10000);
}

void TestServerLink::firmwareUpdateThroughTheBox() {
    QVERIFY(sim_->startOnPty(dir_->path(), {"--firmware-out", dir_->filePath("out.bin")}));
    box_ = std::make_unique<Ser2net>(dir_->path(), sim_->link, kRfc2217);
    QVERIFY(box_->start());
    startStation(QStringLiteral("rfc2217"), box_->port);
    QByteArray image(256 * 1024, 0);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 3 + i / 251); // 0xFF in places: telnet must pass it doubled
    QFile file(dir_->filePath(QStringLiteral("firmware.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    BootloaderProcedure procedure(*station_);
    procedure.chooseFile(file.fileName());
    QCOMPARE(procedure.BootLoaderModeON(), BootloaderProcedure::ModeOutcome::Accepted);
    QVERIFY(procedure.BootloaderSendDataON());
    QFile out(dir_->filePath(QStringLiteral("out.bin")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.readAll() == image);
    // The boot loader's line during the update, the user's afterwards.
    const QByteArray said = sim_->errors();
    const qsizetype boot = said.indexOf("line 115200 8N1");
    QVERIFY(boot > said.indexOf("line 19200 8N1"));
    QTRY_VERIFY_WITH_TIMEOUT(sim_->errors().indexOf("line 19200 8N1", boot) > boot, 5000);
}

void TestServerLink::rawLinkRefusesTheUpdate() {
    QVERIFY(sim_->startOnPty(dir_->path()));
    box_ = std::make_unique<Ser2net>(dir_->path(), sim_->link, QString());
    QVERIFY(box_->start());
    startStation(QStringLiteral("tcp"), box_->port);
    QFile file(dir_->filePath(QStringLiteral("firmware.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 'x'));
    file.close();
    BootloaderProcedure procedure(*station_);
    procedure.chooseFile(file.fileName());
    const qsizetype before = sim_->errors().count("RX:");
    QVERIFY(!procedure.BootloaderSendDataON());
    QTest::qWait(200);
    QCOMPARE(sim_->errors().count("RX:"), before);
    QVERIFY(!station_->global().BootloaderMode);
    const QString said = procedure.BootLoaderLog().last();
    QVERIFY2(said.contains(QStringLiteral("невозможно")) &&
                 said.contains(QStringLiteral("rfc2217://127.0.0.1:%1").arg(box_->port)),
             qPrintable(said));
}

// A run of one operation starts once the connection is up, not with the first attempt.
void TestServerLink::headlessUpdateWaitsForTheBox() {
    QVERIFY(sim_->startOnPty(dir_->path(), {"--firmware-out", dir_->filePath("out.bin")}));
    box_ = std::make_unique<Ser2net>(dir_->path(), sim_->link, kRfc2217);
    QVERIFY(box_->start());
    const QByteArray image(2000, '\xFF');
    QFile file(dir_->filePath(QStringLiteral("firmware.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    QProcess daemon;
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 {"--headless", "--settings-dir", dir_->path(), "--com",
                  QStringLiteral("rfc2217://127.0.0.1:%1").arg(box_->port), "--no-net-start",
                  "--tcp-port", QString::number(freePort()), "--run", "flash", "--firmware",
                  file.fileName(), "--enter-bootloader"});
    QVERIFY(daemon.waitForFinished(60000));
    QVERIFY2(
        daemon.exitCode() == 0,
        (daemon.readAllStandardOutput().right(600) + daemon.readAllStandardError()).constData());
    QFile out(dir_->filePath(QStringLiteral("out.bin")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), image);
}

QTEST_GUILESS_MAIN(TestServerLink)
#include "tst_serverlink.moc"
