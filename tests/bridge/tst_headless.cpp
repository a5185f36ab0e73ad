/*
 * Runs the built rf-daemon binary as a child process and checks what can be seen from outside:
 * bytes on the serial line, TCP replies, log text and exit codes. A pseudo-terminal plays the
 * serial device in most tests, with the test itself answering as the modem; one test puts the
 * simulator binary there instead. A request goes from a TCP client through the daemon to the
 * terminal, and the reply comes back the same way. Each step waits for a log line, a frame or a
 * connection before the next begins, since the processes share no other timing. Settings live in a
 * temporary folder per test.
 */
#include "ModbusSlave.h"
#include "link/Frame.h"
#include "support/Pty.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {
// Port 0 lets the system pick an unused number. The probe closes when it goes out of scope, which
// leaves that number for the daemon to bind.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}
} // namespace

// The program itself, run as a service without a display.
class TestHeadless : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls these slots by name. A slot ending in _data is not a test: it fills the table
    // for the slot of the same name, which then runs once per row.
    void bridgesAndStopsOnSignal();
    void badOptionIsRefused_data();
    void badOptionIsRefused();
    void startUpProblemsAreShown_data();
    void startUpProblemsAreShown();
    void helpAndVersionNameTheProgram();
    void serviceThatCannotServeFails_data();
    void serviceThatCannotServeFails();
    void faultScenarioAnswersThroughTheBridge();
    void metricsPortServesMetrics();
    void answersAfterThePortComesBack();
    void outputReaderGoingAwayStopsNothing();
};

void TestHeadless::bridgesAndStopsOnSignal() {
    Pty pty;
    QVERIFY(pty.isValid());
    QTemporaryDir settings;
    const quint16 port = freePort();
    // A failed check returns from the test at once; the destructor of QProcess then kills a daemon
    // that is still running.
    QProcess daemon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A desktop session would pass both variables on to the child. Without them the start also
    // shows that no display and no platform choice is needed.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    daemon.setProcessEnvironment(env);
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 {"--headless", "--settings-dir", settings.path(), "--link", "com", "--com",
                  pty.slavePath(), "--tcp-port", QString::number(port), "--modbus-port", "0"});
    QVERIFY(daemon.waitForStarted());

    // Network forming is on by default: its frame is the first thing on the line.
    QCOMPARE(pty.read(6, 10000), QByteArray::fromHex("3C8B01008A3E"));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port); // listening before the frame was sent
    QVERIFY(client.waitForConnected(5000));
    // An alias request needs no device table.
    client.write(QByteArray::fromHex("FC11223344AA"));
    // The third byte is the payload length: 0x10 is 16, made of a 10-byte header (01 41, four zero
    // bytes, the alias 11223344) and the 6 request bytes. With three bytes before the payload and
    // two after it, the frame has 21.
    QCOMPARE(pty.read(21), QByteArray::fromHex("3C811001410000000011223344FC11223344AA873E"));
    // The answer repeats the alias after 01 11 41 and four zero bytes. Only what follows that
    // header, 01 02, is for the client.
    QVERIFY(pty.write(BuildFrame(0xC2, QByteArray::fromHex("01114100000000112233440102")).Msg));
    QTRY_COMPARE(client.bytesAvailable(), qint64(2));
    QCOMPARE(client.readAll(), QByteArray::fromHex("0102"));
    client.write(QByteArray::fromHex("0503000000020000")); // meter 5: no table, no route
    QByteArray read; // whole lines decode; a read may end inside a character
    // Reading drains the process buffer, so the pieces are added up in `read` and joined with the
    // remainder after the exit. Matching is done on UTF-8 bytes because a piece may stop halfway
    // through a Cyrillic letter.
    QTRY_VERIFY_WITH_TIMEOUT(
        (read += daemon.readAllStandardOutput())
            .contains(QStringLiteral("не найден адрес в таблице: 5\n").toUtf8()),
        10000);

    ::kill(pid_t(daemon.processId()), SIGTERM);
    QVERIFY(daemon.waitForFinished(10000));
    // An unhandled SIGTERM would be reported as CrashExit, so this tells an orderly stop from a
    // killed process.
    QCOMPARE(daemon.exitStatus(), QProcess::NormalExit);
    QCOMPARE(daemon.exitCode(), 0);
    const QString out = QString::fromUtf8(read + daemon.readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral(" Открыт ком-порт ") + pty.slavePath()), qPrintable(out));
    QVERIFY(out.contains(QStringLiteral("Сервер запущен на порту %1").arg(port)));
    QVERIFY(out.contains(QStringLiteral("DATA REС: Dest = 0x 00 00 00 00 11 22 33 44")));
    QVERIFY(out.contains(QStringLiteral("Сервер остановлен")));
    QVERIFY(out.contains(QStringLiteral(" Таблица соответствия пуста: запросы клиентов некуда "
                                        "направить. Укажите таблицу: --table FILE.xls")));
    QVERIFY(out.contains(QStringLiteral("не найден адрес в таблице: 5\n")));
    // Closing the serial port must be the last thing logged, after the server has stopped.
    QVERIFY(out.trimmed().endsWith(QStringLiteral(" Закрыт ком-порт ") + pty.slavePath()));
}

// `named` is text that must appear on standard error, so that the message points to the option at
// fault.
void TestHeadless::badOptionIsRefused_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("named");
    QTest::newRow("link") << QStringList{"--link", "radio"} << "--link";
    // 70000 is above 65535, the highest TCP port; the next row tries the other side of the range.
    QTest::newRow("gateway port") << QStringList{"--modbus-port", "70000"} << "--modbus-port";
    QTest::newRow("gateway port negative") << QStringList{"--modbus-port", "-1"} << "--modbus-port";
    QTest::newRow("coordinator address without a port")
        << QStringList{"--com", "rfc2217://box"} << "--com: Адрес координатора";
}

// --metrics-port opens /metrics beside the client port, on the bind address.
void TestHeadless::metricsPortServesMetrics() {
    Pty pty;
    QVERIFY(pty.isValid());
    QTemporaryDir settings;
    const quint16 port = freePort();
    QProcess daemon;
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 {"--headless", "--settings-dir", settings.path(), "--com", pty.slavePath(),
                  "--no-net-start", "--tcp-port", QString::number(freePort()), "--bind",
                  "127.0.0.1", "--metrics-port", QString::number(port), "--modbus-port", "0"});
    QVERIFY(daemon.waitForStarted());
    QByteArray out;
    // The log line is awaited before connecting, because a started process need not be listening
    // yet.
    const QByteArray listening =
        QStringLiteral(" Метрики доступны: http://127.0.0.1:%1/metrics").arg(port).toUtf8();
    QTRY_VERIFY_WITH_TIMEOUT((out += daemon.readAllStandardOutput()).contains(listening), 10000);
    QTcpSocket scrape;
    scrape.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(scrape.waitForConnected(5000));
    scrape.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // Only one request is sent, so the loop gathers the pieces of a single answer. The counter
    // must already be 1 when that answer is made: the terminal was opened once.
    QTRY_VERIFY_WITH_TIMEOUT((answer += scrape.readAll()).contains("rfdaemon_serial_opens_total 1"),
                             10000);
    QVERIFY(answer.startsWith("HTTP/1.1 200"));
    ::kill(pid_t(daemon.processId()), SIGTERM);
    QVERIFY(daemon.waitForFinished(10000));
    QCOMPARE(daemon.exitCode(), 0);
}

void TestHeadless::badOptionIsRefused() {
    QFETCH(QStringList, options);
    QFETCH(QString, named);
    QProcess daemon;
    daemon.start(QStringLiteral(RF_DAEMON_PATH), QStringList{"--headless"} + options);
    QVERIFY(daemon.waitForFinished(10000));
    // Exit code 2 stands for a refused command line; a service that starts but cannot serve ends
    // with 1.
    QCOMPARE(daemon.exitCode(), 2);
    QVERIFY(QString::fromUtf8(daemon.readAllStandardError()).contains(named));
}

void TestHeadless::startUpProblemsAreShown_data() {
    QTest::addColumn<QByteArray>("content"); // empty: the file is not there
    QTest::addColumn<QString>("onStdout");
    QTest::addColumn<QString>("onStderr");
    // A null string is contained in any output, so this row checks standard error only.
    QTest::newRow("missing") << QByteArray() << QString() << "не найден файл таблицы соответствия";
    QTest::newRow("not a workbook")
        << QByteArray("serial;mac\n") << " Не удалось загрузить таблицу соответствия из файла"
        << "rf-daemon: Не удалось загрузить таблицу соответствия из файла";
}

// What start-up logs before the service prints anything still reaches the output.
void TestHeadless::startUpProblemsAreShown() {
    QFETCH(QByteArray, content);
    QFETCH(QString, onStdout);
    QFETCH(QString, onStderr);
    Pty pty;
    QVERIFY(pty.isValid());
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("devices.xls"));
    // The path is passed to the daemon in either case; only the row with content creates the file.
    // Leaving the block closes it, so the bytes are written out before the daemon starts.
    if (!content.isEmpty()) {
        QFile file(table);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QProcess daemon;
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 {"--headless", "--settings-dir", dir.path(), "--table", table, "--com",
                  pty.slavePath(), "--tcp-port", QString::number(freePort()), "--modbus-port",
                  "0"});
    QVERIFY(daemon.waitForStarted());
    QCOMPARE(pty.read(6, 10000), QByteArray::fromHex("3C8B01008A3E")); // it runs all the same
    ::kill(pid_t(daemon.processId()), SIGTERM);
    QVERIFY(daemon.waitForFinished(10000));
    QCOMPARE(daemon.exitCode(), 0);
    const QString out = QString::fromUtf8(daemon.readAllStandardOutput());
    const QString err = QString::fromUtf8(daemon.readAllStandardError());
    QVERIFY2(out.contains(onStdout), qPrintable(out));
    QVERIFY2(err.contains(onStderr), qPrintable(err));
    QVERIFY2(err.contains(table), qPrintable(err));
}

void TestHeadless::helpAndVersionNameTheProgram() {
    // The exit code is not looked at. A program that fails to start gives an empty string, which
    // the comparisons below reject.
    const auto run = [](const char* program, const char* option) {
        QProcess process;
        process.start(QLatin1String(program), {QLatin1String(option)});
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const QString help = run(RF_DAEMON_PATH, "--help");
    QVERIFY(help.startsWith(QStringLiteral("Usage: rf-daemon ")));
    // Every operation in the Operations block with its arguments, and no line too wide for a
    // terminal.
    for (const char* shown :
         {"\n       rf-daemon --headless --run convert-table [options] IN OUT\n",
          "\nOperations (--headless --run NAME):\n  read-config ", "\n  survey-diff A B ",
          "\n  add-web-user NAME ", "\n  readings-export ", "\nExit codes:\n  0 ", "\n  2 "})
        QVERIFY2(help.contains(QLatin1String(shown)), shown);
    for (const QString& line : help.split(u'\n'))
        QVERIFY2(line.size() <= 80, qPrintable(line));
    // The whole output is compared, so one extra line would fail it.
    QCOMPARE(run(RF_DAEMON_PATH, "--version"), QStringLiteral("rf-daemon " RF_VERSION "\n"));
    QCOMPARE(run(RF_MODEM_SIM_PATH, "--version"), QStringLiteral("rf-modem-sim " RF_VERSION "\n"));
}

void TestHeadless::serviceThatCannotServeFails_data() {
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<QString>("com"); // empty: the test's terminal
    QTest::addColumn<QString>("says");
    // The terminal is valid in this row, which leaves the port as the only obstacle.
    QTest::newRow("client port taken")
        << true << QString() << QStringLiteral("Не удалось запустить сервер на порту");
    QTest::newRow("no such serial device")
        << false << QStringLiteral("/nonexistent-folder/ttyUSB7")
        << QStringLiteral(" Ошибка открытия ком-порта /nonexistent-folder/ttyUSB7: устройство не "
                          "найдено");
    // COM numbers count from 1 and ttyS devices from 0, so 99 becomes /dev/ttyS98.
    QTest::newRow("COM number on Linux")
        << false << QStringLiteral("99")
        << QStringLiteral(" Ошибка открытия ком-порта /dev/ttyS98: устройство не найдено (укажите "
                          "путь устройства, например --com /dev/ttyUSB0)");
}

// Exit 1 at once, with the reason, so a supervisor sees the failure.
void TestHeadless::serviceThatCannotServeFails() {
    QFETCH(bool, portTaken);
    QFETCH(QString, com);
    QFETCH(QString, says);
    Pty pty;
    QVERIFY(pty.isValid());
    // It listens in every row, but the daemon is given its port only when `portTaken` is set. It
    // must outlive the daemon's attempt, or the port would be free again.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
    const quint16 port = portTaken ? holder.serverPort() : freePort();
    QTemporaryDir dir;
    QProcess daemon;
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 {"--headless", "--settings-dir", dir.path(), "--com",
                  com.isEmpty() ? pty.slavePath() : com, "--tcp-port", QString::number(port),
                  "--modbus-port", "0"});
    QVERIFY(daemon.waitForFinished(20000));
    QCOMPARE(daemon.exitCode(), 1);
    // The reason may be on either stream, so both are searched together.
    const QString all =
        QString::fromUtf8(daemon.readAllStandardOutput() + daemon.readAllStandardError());
    QVERIFY2(all.contains(says), qPrintable(all));
}

// The faults scenario's table and meters agree: a client reaches the meter of a faulty router
// (here the one that splits its frames) by the address its row gives.
void TestHeadless::faultScenarioAnswersThroughTheBridge() {
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("faults.xls"));
    const QString tty = dir.filePath(QStringLiteral("ttySIM"));
    // The first simulator run writes the table and ends; execute() waits for it, so the file is
    // complete before the daemon loads it.
    QCOMPARE(QProcess::execute(QStringLiteral(RF_MODEM_SIM_PATH),
                               {"--scenario", "faults", "--write-table", table}),
             0);
    QProcess sim;
    sim.start(QStringLiteral(RF_MODEM_SIM_PATH),
              {"--scenario", "faults", "--pty", tty, "--time-scale", "0"});
    // The link appears once the simulator has its terminal; the daemon is started only then, so
    // that it finds a device to open.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(tty).isSymLink(); }, 10000));
    const quint16 port = freePort();
    QProcess daemon;
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 {"--headless", "--settings-dir", dir.path(), "--table", table, "--com", tty,
                  "--no-net-start", "--tcp-port", QString::number(port), "--modbus-port", "0"});
    QTcpSocket client;
    // The socket is reset before each attempt, since a refused connection must not leave it in a
    // state that blocks the next one.
    QVERIFY(QTest::qWaitFor(
        [&] {
            client.connectToHost(QHostAddress::LocalHost, port);
            return client.waitForConnected(200);
        },
        10000));
    // Meter 7, function 3, one register from 0. The reply has 07 03, the byte count 02, the value
    // 03E8 (1000) and two CRC bytes: 7 in all, the number awaited below.
    client.write(sim::WithModbusCrc(QByteArray::fromHex("070300000001")));
    QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() >= 7, 10000);
    QCOMPARE(client.readAll(), sim::WithModbusCrc(QByteArray::fromHex("07030203E8")));
    // The daemon stops first, so its serial device does not vanish while it is still running.
    daemon.terminate();
    QVERIFY(daemon.waitForFinished(10000));
    sim.terminate();
    sim.waitForFinished(10000);
}

// The serial device goes, a client asks meanwhile and gives up, the device comes back: the next
// client's request gets its reply at once, not the request that never left.
void TestHeadless::answersAfterThePortComesBack() {
    // Held by pointer so the terminal can be destroyed and replaced during the test.
    auto pty = std::make_unique<Pty>();
    QVERIFY(pty->isValid());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttyRF"));
    // A new terminal may get another name. The daemon is given this link, whose path stays the
    // same while its target changes.
    QVERIFY(QFile::link(pty->slavePath(), path));
    {
        QFile settings(dir.filePath(QStringLiteral("Main.opt")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nComRetryMs=100\n");
    }
    const quint16 port = freePort();
    QProcess daemon;
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 {"--headless", "--settings-dir", dir.path(), "--com", path, "--no-net-start",
                  "--tcp-port", QString::number(port), "--modbus-port", "0"});
    QVERIFY(daemon.waitForStarted());
    QByteArray out; // whole lines decode; a read may end inside a character
    // `out` keeps everything read since the start, so an event that happens again is awaited by
    // its total count, as with the second opening of the port.
    const auto logged = [&](const QString& text, int times = 1) {
        return QTest::qWaitFor(
            [&] { return (out += daemon.readAllStandardOutput()).count(text.toUtf8()) >= times; },
            10000);
    };
    const QString opened = QStringLiteral(" Открыт ком-порт ") + path;
    QVERIFY2(logged(opened), out.constData());
    const QByteArray request = QByteArray::fromHex("FC11223344AA"); // an alias: no table needed
    const int frameSize = 21; // the request in one data frame to the modem of that alias
    const QByteArray reply =
        BuildFrame(0xC2, QByteArray::fromHex("01114100000000112233440102")).Msg;

    QTcpSocket leaving;
    leaving.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(leaving.waitForConnected(5000));
    // Both steps are needed: the reset ends the open terminal, and removing the link leaves no
    // path to reopen. The log must report the loss before the request is sent.
    pty.reset(); // the adapter is pulled
    QVERIFY(QFile::remove(path));
    QVERIFY2(logged(QStringLiteral(" недоступен: ")), out.constData());
    leaving.write(request);
    QVERIFY2(logged(QStringLiteral("from TCP:")), out.constData());
    leaving.abort(); // gives up while the port is away
    // The daemon must have dropped this client before the device returns; otherwise its request
    // would still have an owner.
    QVERIFY2(logged(QStringLiteral("Процесс 1 завершен")), out.constData());

    pty = std::make_unique<Pty>(); // plugged in again
    QVERIFY(QFile::link(pty->slavePath(), path));
    QVERIFY2(logged(opened, 2), out.constData());
    QTcpSocket asking;
    asking.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(asking.waitForConnected(5000));
    // Both clients send the same bytes, so the frame alone cannot show whose request it is. The
    // reply can: for a leftover request it would not reach `asking` within the 2 seconds. The
    // second round checks that replies stay paired with their requests.
    for (int round = 0; round < 2; ++round) {
        asking.write(request);
        const QByteArray frame = pty->read(frameSize);
        QCOMPARE(frame.size(), frameSize);
        QVERIFY(frame.contains(request));
        QVERIFY(pty->write(reply));
        QTRY_COMPARE_WITH_TIMEOUT(asking.bytesAvailable(), qint64(2), 2000);
        QCOMPARE(asking.readAll(), QByteArray::fromHex("0102"));
    }
    daemon.terminate();
    QVERIFY(daemon.waitForFinished(10000));
}

// The reader of the output has gone (a `| tee` that ended) before a run that opens no socket
// writes: the run still does its work and says so by its exit code.
void TestHeadless::outputReaderGoingAwayStopsNothing() {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    {
        QFile table(in);
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write("Серийный номер;MAC-адрес;Адрес;Имя;Тип счетчика\nR1;;1;;\n");
    }
    QProcess run;
    // This runs in the child between fork and exec, after QProcess has set up its streams, so the
    // dup2 below replaces the standard output the daemon will inherit.
    run.setChildProcessModifier([] {
        // As a shell starts it (this test's ignored SIGPIPE would be inherited), onto a pipe
        // whose reader has ended.
        ::signal(SIGPIPE, SIG_DFL);
        int ends[2];
        if (::pipe(ends) != 0) return;
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
    });
    run.start(QStringLiteral(RF_DAEMON_PATH),
              {"--headless", "--settings-dir", dir.path(), "--run", "convert-table", in,
               dir.filePath(QStringLiteral("out.xlsx"))});
    QVERIFY(run.waitForFinished(10000));
    // Death by SIGPIPE would show here as CrashExit.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    // size() is 0 for a file that does not exist, so this covers both a missing and an empty
    // result.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("out.xlsx"))).size() > 0);
}

// Gives the tests a QCoreApplication, whose event loop the QTRY macros and sockets need, without
// asking for a display.
QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
