/*
 * Runs the whole update procedure on a real station and checks its logs, packets, progress and
 * port settings. A test starts the simulator and the station in the order its link needs, chooses
 * an image, switches the modem to boot mode and sends the image; faults given to the simulator
 * provoke the failure paths. The debug log serves as the packet trace from which block sizes and
 * status requests are counted. Fixtures are rebuilt for each test row, so no mode flag or port
 * setting carries over.
 */
#include "firmware/BootloaderProcedure.h"
#include "link/Frame.h"
#include "shell/Station.h"
#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace {
using Ints = QList<int>;
// Applied to the station's waits and to the elapsed-time check in update(), so the two stay in
// step: a wait of 3000 ms takes 300 ms here.
constexpr double kTimeScale = 0.1;
const QString kFailure = QStringLiteral(
    " Неудача при обновлении ПО! Пожалуйста, перезагрузите модем и повторно проведите процедуру "
    "обновления ПО.");

// The step of 7 is odd, so 256 bytes in a row are all different after wrapping. A lost, repeated
// or swapped block therefore shows when the received image is compared.
QByteArray imageOf(int size) {
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

// Lines after the "hh:nn:ss:zzz" time stamp; untimed lines as they stand.
QStringList withoutTime(const QStringList& lines) {
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d"));
    QStringList texts;
    for (const QString& line : lines)
        texts << QString(line).remove(stamp);
    return texts;
}

// Data bytes of each SEND_DATA in the trace, and the number of GET_STATUS packets.
Ints blockSizes(const QStringList& trace) {
    Ints sizes;
    // The time stamp holds three colons and the label ends with the fourth, so section 4 is the
    // hex bytes. Four of them are not data: the leading CC, length, checksum and command. A full
    // block has 24 bytes, giving 20. A packet without CC would be counted one short.
    for (const QString& line : trace)
        if (line.contains(QStringLiteral(" Запрос COMMAND_SEND_DATA :")))
            sizes << int(line.section(u':', 4).split(u' ', Qt::SkipEmptyParts).size()) - 4;
    return sizes;
}
int statusRequests(const QStringList& trace) {
    return int(trace.filter(QStringLiteral(" Запрос : 03 23 23")).size());
}
} // namespace

// The update procedure in the program's core against the simulator's boot loader, over a
// pseudo-terminal or the coordinator's TCP connection.
class TestFirmwareUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void modeSwitch_data();
    void modeSwitch();
    void update_data();
    void update();
    void exitAfterUpdateSendsAckedReset();
    void badFileSendsNothing_data();
    void badFileSendsNothing();
    void tcpLinkChangesNoPortSettings();
    void tcpAnswerInTwoBytePiecesIsRecognised();

private:
    void startStation(int link);
    QString writeImage(const QByteArray& image);

    // Declared in order of dependence: the station refers to the prompts and the procedure to the
    // station, so default destruction also takes the users down first.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<ScriptedPrompts> prompts_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<BootloaderProcedure> procedure_;
};

// QTest calls this before each data row. The station is not made here, because a serial test must
// start the simulator before it and a TCP test after it.
void TestFirmwareUpdate::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    sim_ = std::make_unique<SimProcess>();
    prompts_ = std::make_unique<ScriptedPrompts>();
}

// The procedure goes before the station it refers to, and the station is stopped before it is
// destroyed. station_ is still null if a test failed before startStation. The prompts stay until
// the next init replaces them, when no station uses them any more.
void TestFirmwareUpdate::cleanup() {
    procedure_.reset();
    if (station_) station_->AStop();
    station_.reset();
    sim_.reset();
    dir_.reset();
}

// Here link 0 is the serial port and 1 is TCP. For serial the simulator must already run, since
// sim_->link is copied into the settings; for TCP the partner connects to dTCP2 afterwards.
void TestFirmwareUpdate::startStation(int link) {
    station_ = std::make_unique<Station>(*prompts_);
    const quint16 secondary = freePort();
    station_->FormCreate(dir_->path(), dir_->path(), [&](Settings& s) {
        s.rgComTCP = link;
        s.dBCComN = sim_->link;
        s.cbNetStart = false;
        s.dBCTCP = freePort();
        s.dTCP2 = secondary;
    });
    station_->setTimeScale(kTimeScale);
    station_->AStart();
    QVERIFY(station_->fields().b_start);
    procedure_ = std::make_unique<BootloaderProcedure>(*station_);
}

// Returns an empty path if the image could not be written in full.
QString TestFirmwareUpdate::writeImage(const QByteArray& image) {
    const QString path = dir_->filePath(QStringLiteral("firmware.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) return {};
    return path;
}

void TestFirmwareUpdate::modeSwitch_data() {
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("visible"); // after the request's line, without time stamps
    using Outcome = BootloaderProcedure::ModeOutcome;
    QTest::newRow("accepted")
        << QStringList() << int(Outcome::Accepted)
        << QStringList{" Подтверждение перехода в режим обновления ПО",
                       "Модем перезагружается и входит в режим ожидания новой прошивки.",
                       "Выйти из данного режима (не обновляя прошивки) можно нажав кнопку Выход "
                       "без обновления ПО",
                       ""};
    // The simulator expects 12 34 while the station sends A5 5A, so the request is answered with a
    // refusal and not with silence.
    QTest::newRow("refused: another guard pattern")
        << QStringList{"--boot-pattern", "1234"} << int(Outcome::Refused)
        << QStringList{" Переход в режим обновления ПО: неудача "};
    QTest::newRow("no answer") << QStringList{"--fault", "coordinator:silent"}
                               << int(Outcome::NoAnswer) << QStringList{" истек таймаут"};
}

void TestFirmwareUpdate::modeSwitch() {
    QFETCH(QStringList, simOptions);
    QFETCH(int, outcome);
    QFETCH(QStringList, visible);
    QVERIFY(sim_->startOnPty(dir_->path(), simOptions));
    startStation(0);
    QCOMPARE(int(procedure_->BootLoaderModeON()), outcome);
    const QStringList lines = withoutTime(procedure_->BootLoaderLog());
    QCOMPARE(lines.first(),
             QStringLiteral(" Перевод модема в режим обновления ПО : 3C 1C 02 A5 5A E1 3E"));
    QCOMPARE(lines.mid(1), visible);
    // Holds after acceptance too: a successful switch alone does not turn BootloaderMode on.
    // update() finds it on once sending has been tried.
    QVERIFY(!station_->global().BootloaderMode && !station_->global().BootloaderModeWait);
    QVERIFY(!station_->fields().BootloaderModeAnswered &&
            !station_->fields().BootloaderModeAccepted);
    QCOMPARE(station_->link().Com().baudRate(), 19200); // the switch keeps the user's line
}

void TestFirmwareUpdate::update_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("visible"); // after the mode switch, without time stamps
    QTest::addColumn<Ints>("blocks");         // data bytes of each SEND_DATA sent
    QTest::addColumn<int>("statuses");        // GET_STATUS packets sent
    QTest::addColumn<Ints>("progress");       // the progress bar's completed parts
    const QString start = QStringLiteral(" Начало обновления ПО");
    const QString done = QStringLiteral(" Процесс обновления ПО модема закончен.");
    // 41 bytes make blocks of 20, 20 and 1. The status is requested once after DOWNLOAD and once
    // after each block, 1 + 3 = 4.
    QTest::newRow("41 bytes") << 41 << QStringList() << true << QStringList{start, done}
                              << Ints{20, 20, 1} << 4 << Ints{1, 2, 3};
    // With no blocks, the one status request is that of DOWNLOAD, and no completed part is
    // reported.
    QTest::newRow("empty file") << 0 << QStringList() << true << QStringList{start, done} << Ints{}
                                << 1 << Ints{};
    // The fault sits at offset 20, the second block. It is refused, sent again and then reported
    // bad, so three packets go out for two blocks. Progress still shows 2, as the count moves on
    // before the block's outcome is known.
    QTest::newRow("block refused, then a bad status")
        << 41 << QStringList{"coordinator:boot-nak-at=20", "coordinator:boot-fail-at=20"} << false
        << QStringList{start, " Перепосылка команды", " Error04", kFailure} << Ints{20, 20, 20} << 3
        << Ints{1, 2};
    // Silence also leads to a second attempt, but without the resend line in the log. No status is
    // requested for the block, which leaves the one after DOWNLOAD and the one after the first
    // block.
    QTest::newRow("block never answered")
        << 41 << QStringList{"coordinator:boot-mute-at=20"} << false
        << QStringList{start, " Error03", kFailure} << Ints{20, 20, 20} << 2 << Ints{1, 2};
    // The failure comes before any data: no block is sent, and the start line never appears in the
    // log.
    QTest::newRow("flash failure after DOWNLOAD")
        << 41 << QStringList{"coordinator:boot-status=44"} << false
        << QStringList{"  COMMAND_RET_FLASH_FAIL", kFailure} << Ints{} << 1 << Ints{};
}

void TestFirmwareUpdate::update() {
    QFETCH(int, size);
    QFETCH(QStringList, faults);
    QFETCH(bool, ok);
    QFETCH(QStringList, visible);
    QFETCH(Ints, blocks);
    QFETCH(int, statuses);
    QFETCH(Ints, progress);
    QStringList extra{QStringLiteral("--firmware-out"), dir_->filePath(QStringLiteral("out.bin"))};
    for (const QString& fault : faults)
        extra << QStringLiteral("--fault") << fault;
    QVERIFY(sim_->startOnPty(dir_->path(), extra));
    startStation(0);
    const QByteArray image = imageOf(size);
    procedure_->chooseFile(writeImage(image));

    QCOMPARE(procedure_->BootLoaderModeON(), BootloaderProcedure::ModeOutcome::Accepted);
    // Marks the end of the mode switch's lines, so that only those of the update are compared.
    const qsizetype before = procedure_->BootLoaderLog().size();
    Ints shown;
    int baudDuring = 0;
    // Repeated values are collapsed and 0 is dropped, so shown lists the distinct parts completed.
    // The baud rate is sampled on every signal, including those at 0; rows without any block still
    // expect 115200, so they need a signal while the line runs at that speed.
    connect(procedure_.get(), &BootloaderProcedure::progressChanged, this, [&] {
        const int done = procedure_->progress().done;
        if (done > 0 && (shown.isEmpty() || shown.last() != done)) shown << done;
        baudDuring = station_->link().Com().baudRate();
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(procedure_->BootloaderSendDataON(), ok);

    QCOMPARE(withoutTime(procedure_->BootLoaderLog().mid(before)), visible);
    const QStringList& trace = procedure_->BootLoaderDebugLog();
    QCOMPARE(blockSizes(trace), blocks);
    QCOMPARE(statusRequests(trace), statuses);
    QCOMPARE(shown, progress);
    // Rounds up as the block count does: (41 + 19) / 20 = 3, and (0 + 19) / 20 = 0 for the empty
    // file.
    QCOMPARE(procedure_->progress().total, (size + 19) / 20);
    // The boot loader's line during the update, the user's 19200 afterwards.
    QCOMPARE(baudDuring, 115200);
    QCOMPARE(station_->link().Com().baudRate(), 19200);
    QVERIFY(station_->link().Com().isOpen());
    // The mode stays on after success and after failure alike; CommandReset is what leaves it.
    QVERIFY(station_->global().BootloaderMode);
    // The log file must hold the same lines as the trace in memory. Empty parts are skipped
    // because of the newline at the end.
    QFile log(procedure_->logFilePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(log.readAll()).split(u'\n', Qt::SkipEmptyParts), trace);
    if (ok) {
        QVERIFY(trace.filter(QStringLiteral(" Запрос "))
                    .last()
                    .endsWith(QStringLiteral(" Запрос : CC 03 25 25")));
        QVERIFY(trace.last().contains(QStringLiteral(" Ответ : "))); // replies are traced too
        if (size > 0) {
            QFile out(dir_->filePath(QStringLiteral("out.bin")));
            QVERIFY(out.open(QIODevice::ReadOnly));
            QCOMPARE(out.readAll(), image);
        }
    } else {
        // After a failure no acknowledgement may remain, or the next RESET would start with CC.
        // The failure text closes both logs.
        QVERIFY(!procedure_->BootAckPending());
        QCOMPARE(trace.last(), procedure_->BootLoaderLog().last());
    }
    if (QTest::currentDataTag() == QLatin1String("flash failure after DOWNLOAD"))
        // Only success ends the status wait early: 0x44 is judged after the full 3 s.
        QVERIFY(clock.elapsed() >= qint64(3000 * kTimeScale));
}

void TestFirmwareUpdate::exitAfterUpdateSendsAckedReset() {
    QVERIFY(sim_->startOnPty(dir_->path()));
    startStation(0);
    procedure_->chooseFile(writeImage(imageOf(41)));
    procedure_->BootLoaderModeON();
    QVERIFY(procedure_->BootloaderSendDataON());
    // The update has itself ended with CC 03 25 25. The output is cleared on both sides of an
    // errors() call, so that this earlier packet cannot satisfy the wait below.
    sim_->stderrText.clear();
    sim_->errors();
    sim_->stderrText.clear();
    procedure_->CommandReset();
    QCOMPARE(procedure_->BootLoaderLog().last(), QStringLiteral("COMMAND_RESET :"));
    QVERIFY(!station_->global().BootloaderMode);
    // Keeps the event loop running while it polls, so the RESET can leave the port and the
    // simulator's output can arrive.
    QVERIFY2(QTest::qWaitFor([&] { return sim_->errors().contains("RX: CC 03 25 25"); }, 5000),
             sim_->errors().constData());
}

void TestFirmwareUpdate::badFileSendsNothing_data() {
    QTest::addColumn<int>("size"); // -1: no such file
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << -1 << QStringLiteral("Не удалось открыть файл прошивки");
    // One byte over the limit: 512 * 1024 + 1 = 524289.
    QTest::newRow("over 512 KiB") << 512 * 1024 + 1 << QStringLiteral("слишком велик: 524289 байт");
}

void TestFirmwareUpdate::badFileSendsNothing() {
    QFETCH(int, size);
    QFETCH(QString, error);
    QVERIFY(sim_->startOnPty(dir_->path()));
    startStation(0);
    QStringList messages;
    prompts_->messages = &messages;
    procedure_->chooseFile(size < 0 ? dir_->filePath(QStringLiteral("none.bin"))
                                    : writeImage(imageOf(size)));
    // The file is checked before anything else happens: the mode stays off, the port keeps 19200
    // and a single message is shown, with the same error in the log.
    QVERIFY(!procedure_->BootloaderSendDataON());
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains(error), qPrintable(messages.first()));
    QVERIFY(procedure_->BootLoaderLog().last().contains(error));
    QVERIFY(!station_->global().BootloaderMode);
    QCOMPARE(station_->link().Com().baudRate(), 19200);
    // Allows time for any bytes to reach the simulator; checking at once could pass merely because
    // they were still on their way.
    QTest::qWait(100);
    QVERIFY(!sim_->errors().contains("RX:"));
}

void TestFirmwareUpdate::tcpLinkChangesNoPortSettings() {
    // The station has to be listening before the simulator is started, since the simulator
    // connects to the port in dTCP2.
    startStation(1);
    const int baud = station_->link().Com().baudRate();
    QVERIFY(sim_->startOnTcp(quint16(station_->settings().dTCP2),
                             {QStringLiteral("--firmware-out"), dir_->filePath("out.bin")}));
    const QByteArray image = imageOf(41);
    procedure_->chooseFile(writeImage(image));
    QCOMPARE(procedure_->BootLoaderModeON(), BootloaderProcedure::ModeOutcome::Accepted);
    QVERIFY(procedure_->BootloaderSendDataON());
    QFile out(dir_->filePath(QStringLiteral("out.bin")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), image);
    // The update went entirely over TCP, so the serial port must be neither opened nor set to the
    // boot loader's speed.
    QVERIFY(!station_->link().Com().isOpen());
    QCOMPARE(station_->link().Com().baudRate(), baud);
}

void TestFirmwareUpdate::tcpAnswerInTwoBytePiecesIsRecognised() {
    startStation(1);
    // This socket shares the test's thread, so its handlers run only while BootLoaderModeON waits
    // with the event loop turning.
    QTcpSocket coordinator;
    coordinator.connectToHost(QHostAddress::LocalHost, quint16(station_->settings().dTCP2));
    QVERIFY(coordinator.waitForConnected(5000));
    // The modem: takes the request, answers "accepted" two bytes at a time.
    const QByteArray answer = BuildFrame(0x5C, QByteArray(1, 0x00)).Msg;
    QByteArray request;
    // The request may itself arrive in parts, so bytes are collected until all 7 are there. The
    // pieces at i = 0, 2 and 4 then leave after 20, 60 and 100 ms, far enough apart to be read
    // separately.
    connect(&coordinator, &QTcpSocket::readyRead, this, [&] {
        request += coordinator.readAll();
        if (request.size() < 7) return;
        for (int i = 0; i < answer.size(); i += 2)
            QTimer::singleShot(20 * (i + 1), &coordinator,
                               [&coordinator, piece = answer.mid(i, 2)] {
                                   // Each timer holds its own copy of the piece. Flushing hands it
                                   // to the system at once instead of leaving it in the socket's
                                   // buffer to merge with the next.
                                   coordinator.write(piece);
                                   coordinator.flush();
                               });
    });
    QCOMPARE(procedure_->BootLoaderModeON(), BootloaderProcedure::ModeOutcome::Accepted);
    // An exact match also shows that the request was sent once; a repeat would have made it
    // longer.
    QCOMPARE(request, QByteArray::fromHex("3C1C02A55AE13E"));
}

QTEST_GUILESS_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
