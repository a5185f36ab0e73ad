/*
 * Checks the station core without a window: its byte counter, its folder helpers, loading and
 * saving of settings, the saved log and the error for a missing port. A Station takes its answers
 * and reports its messages through a ScriptedPrompts object, so no test waits for a person.
 * FormCreate is given a folder and reads Main.opt there, and SaveSettings writes it back. To prove
 * what reached the disk, a second Station is started on the same folder and its settings are
 * compared. Temporary folders keep these files apart from the user's own.
 */
#include "base/SettingsPaths.h"
#include "shell/Station.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestStation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs a slot ending in _data first, then calls the slot of the same name once for
    // each row it added.
    void rollingByte_data();
    void rollingByte();
    void exeDir();
    void settingsDirFallsBackWhenReadOnly();
    void creationSteps();
    void tStateOrdinals();
    void saveLogAsksForFile();
    void runOptionsAreNotStored();
    void noSettingsFolderWritesNothing();
    void portErrorNamesWhereThePortIsSet_data();
    void portErrorNamesWhereThePortIsSet();
};

void TestStation::rollingByte_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("next");
    QTest::newRow("start") << 1 << 2;
    QTest::newRow("58") << 58 << 59;
    // The plain successor of 59 would be 60, so the counter jumps to 63. 60 and 62 are 0x3C and
    // 0x3E, the bytes that open and close a frame.
    QTest::newRow("skip 60..62") << 59 << 63;
    QTest::newRow("254") << 254 << 255;
    // 0 is forbidden too, so the wrap goes from 255 straight to 1.
    QTest::newRow("wrap") << 255 << 1;
}

void TestStation::rollingByte() {
    QFETCH(int, current);
    QFETCH(int, next);
    QCOMPARE(int(NextRollingByte(quint8(current))), next);
    // A full cycle never yields the forbidden values.
    quint8 value = 1;
    // A cycle has 255 - 3 = 252 values, so 600 steps pass the wrap and the gap at least twice.
    for (int i = 0; i < 600; ++i) {
        value = NextRollingByte(value);
        QVERIFY(value != 0 && value != 60 && value != 61 && value != 62);
    }
}

void TestStation::exeDir() {
    // Callers append file names directly to this folder, so it has to end in exactly one slash
    // whether or not the input had one.
    QCOMPARE(ExeDirFor(QStringLiteral("/opt/rf")), QStringLiteral("/opt/rf/"));
    QCOMPARE(ExeDirFor(QStringLiteral("/opt/rf/")), QStringLiteral("/opt/rf/"));
}

void TestStation::settingsDirFallsBackWhenReadOnly() {
    QTemporaryDir writable;
    const QString dir = ExeDirFor(writable.path());
    QCOMPARE(SettingsDirFor(dir), dir);
    // Test mode points QStandardPaths at folders meant for tests, so a fallback taken from there
    // leaves the user's real settings alone. It has to be on before the fallback is asked for.
    QStandardPaths::setTestModeEnabled(true);
    const QString fallback = SettingsDirFor(QStringLiteral("/proc/"));
    QVERIFY(fallback != QStringLiteral("/proc/"));
    QVERIFY(fallback.endsWith(u'/'));
    QVERIFY(QFileInfo(fallback).isWritable());
}

void TestStation::creationSteps() {
    QTemporaryDir dir;
    QFile opt(dir.filePath(QStringLiteral("Main.opt")));
    QVERIFY(opt.open(QIODevice::WriteOnly));
    // Good values, values out of range, a word where true or false is expected and an older key
    // name share one file, so a refused value must not disturb its neighbours.
    opt.write("[General]\nrgComTCP=1\nbeComSpeed=57600\ndBCTCP=70000\nbeStopB=3\n"
              "eReplyTimeout=0\ncbOnePerModem=true\nModbusTcpPort=0\nModbusTcpInFlight=0\n"
              "MetricsPort=9105\ncbNetStart=maybe\nFuncStatusPattern=12\n"
              "AllowedClients=127.0.0.1,192.168.1.0/24\nCsvSeparator=,\n");
    // Closing flushes the text to disk before FormCreate opens the same file.
    opt.close();
    ScriptedPrompts prompts;
    Station station(prompts);
    // Any value but 1 would do here: the check for 1 further down then proves that FormCreate sets
    // the handle itself.
    station.fields().devconfHandle = 77;
    station.FormCreate(dir.path());
    QCOMPARE(station.global().ExeDir, dir.path() + u'/');
    QCOMPARE(station.settingsFile(), dir.path() + QStringLiteral("/Main.opt"));
    QCOMPARE(station.settings().beComSpeed, QStringLiteral("57600"));
    QCOMPARE(station.settings().dBCTCP, 1024); // out of range: the default
    QCOMPARE(station.settings().beStopB, QStringLiteral("1"));
    QCOMPARE(station.settings().eReplyTimeout, 10); // out of range: the default
    QVERIFY(station.settings().cbOnePerModem);
    // 0 is a valid value for this port and is not reported as refused, unlike the 0 given for
    // ModbusTcpInFlight.
    QCOMPARE(station.settings().ModbusTcpPort, 0);      // the gateway off
    QCOMPARE(station.settings().ModbusTcpInFlight, 32); // out of range: the default
    QCOMPARE(station.settings().WebPort, 9105);         // from the older key
    // Unquoted commas, as a hand-written file has them, keep the text they wrote.
    QCOMPARE(station.settings().AllowedClients, QStringLiteral("127.0.0.1,192.168.1.0/24"));
    // QSettings splits an unquoted value at its commas, so a lone comma arrives as two empty parts
    // and must be joined again to give the separator back.
    QCOMPARE(station.settings().CsvSeparator, QStringLiteral(","));
    // Every value refused is said once, with its key, the value and the default taken.
    QStringList refused;
    for (const QString& line : station.log().lines()) // after the time of day
        if (const qsizetype at = line.indexOf(QStringLiteral(" Настройка ")); at >= 0)
            refused << line.mid(at);
    // The order is compared as well, and it is not that of the file: beStopB is reported before
    // dBCTCP. Keys absent from the file, such as dBCComN, give no line.
    QCOMPARE(refused,
             QStringList({" Настройка beStopB: недопустимое значение \"3\" (1, 2), действует "
                          "значение по умолчанию \"1\"",
                          " Настройка dBCTCP: недопустимое значение \"70000\" (от 1 до 65535), "
                          "действует значение по умолчанию \"1024\"",
                          " Настройка ModbusTcpInFlight: недопустимое значение \"0\" (от 1 до "
                          "10000), действует значение по умолчанию \"32\"",
                          " Настройка cbNetStart: недопустимое значение \"maybe\" (true или "
                          "false), действует значение по умолчанию \"true\"",
                          " Настройка eReplyTimeout: недопустимое значение \"0\" (от 1 до 3600), "
                          "действует значение по умолчанию \"10\"",
                          " Настройка FuncStatusPattern: недопустимое значение \"12\" (четыре "
                          "шестнадцатеричные цифры), действует значение по умолчанию \"5AA5\""}));
    QCOMPARE(station.fields().devconfHandle, quint8(1));
    QVERIFY(!station.global().ComLink);
    // Channels 11 to 26 lie 5 MHz apart: 2405 + 5 * (26 - 11) = 2480.
    QCOMPARE(station.eChaList().size(), size_t(16));
    QCOMPARE(station.eChaList().front().channel, 11);
    QCOMPARE(station.eChaList().front().frequencyMHz, 2405);
    QCOMPARE(station.eChaList().back().channel, 26);
    QCOMPARE(station.eChaList().back().frequencyMHz, 2480);
    for (const ChannelItem& item : station.eChaList())
        QVERIFY(item.checked);

    // Saved settings come back on the next run.
    station.settings().dBCComN = QStringLiteral("/dev/ttyUSB0");
    // The refused value above left this at true, so reading false later can only come from the
    // saved file.
    station.settings().cbNetStart = false;
    station.settings().eReplyTimeout = 30;
    QVERIFY(station.SaveSettings());
    // This Station shares only the folder with the first one, so whatever it knows was read from
    // Main.opt.
    Station next(prompts);
    next.FormCreate(dir.path());
    QCOMPARE(next.settings().dBCComN, QStringLiteral("/dev/ttyUSB0"));
    QVERIFY(!next.settings().cbNetStart);
    QCOMPARE(next.settings().eReplyTimeout, 30);
    QCOMPARE(next.settings().rgComTCP, 1);
    QCOMPARE(next.settings().WebPort, 9105); // now saved as WebPort
    // Reading the file directly shows that the port is stored under the new key; the settings
    // alone could still have taken it from MetricsPort.
    QSettings saved(dir.filePath(QStringLiteral("Main.opt")), QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("WebPort")).toInt(), 9105);
}

void TestStation::tStateOrdinals() {
    // These numbers pin positions at the start, in the middle and at the end of the enumeration.
    // Inserting or removing a state shifts the later ones and fails here.
    QCOMPARE(int(TState::cDATA_REC), 2);
    QCOMPARE(int(TState::cDEVICE_P_MAC_ADDRESS_ANS), 19);
    QCOMPARE(int(TState::cDEVICE_INT_CONTROL_ANS), kTStateCount - 1);
}

void TestStation::saveLogAsksForFile() {
    QTemporaryDir dir;
    QStringList messages;
    ScriptedPrompts prompts;
    // The prompts write into this list through a pointer, so it is declared before them and
    // outlives them.
    prompts.messages = &messages;
    Station station(prompts);
    station.log().LogPlain(QStringLiteral("line"));
    station.SaveLog(); // cancelled: nothing written, nothing said
    QVERIFY(messages.isEmpty());
    // The folder "missing" does not exist, so the file cannot be created and exactly one message
    // must tell the user.
    prompts.saveFile = dir.filePath(QStringLiteral("missing/log.txt"));
    station.SaveLog();
    QCOMPARE(messages.size(), 1);
    prompts.saveFile = dir.filePath(QStringLiteral("log.txt"));
    station.SaveLog();
    // Four letters and a single newline byte make 5. A two-byte line end would give 6.
    QCOMPARE(QFileInfo(prompts.saveFile).size(), qint64(5));
    // Saving copies the log to the file and does not empty it in memory.
    QCOMPARE(station.log().lines(), QStringList{"line"});
}

// Options of one run change the settings in memory only; what the user changes is kept.
void TestStation::runOptionsAreNotStored() {
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    {
        Station station(prompts);
        // The callback stands for the options of one run. It overrides three settings, of which
        // only dBCComN is changed again before saving, so the other two must not reach the file.
        station.FormCreate(dir.path(), {}, [](Settings& s) {
            s.dBCTCP = 2024;
            s.dBCComN = QStringLiteral("/dev/pts/9");
            s.cbNetStart = false;
        });
        QCOMPARE(station.settings().dBCTCP, 2024);
        station.settings().dBCComN = QStringLiteral("/dev/ttyUSB1"); // the user's own choice
        // This setting was not overridden for the run, so it takes the ordinary path into the
        // file.
        station.settings().eDevAlias = QStringLiteral("0x 01 02 03 04 05 06 07 08");
        QVERIFY(station.SaveSettings());
    }
    Station next(prompts);
    next.FormCreate(dir.path());
    // The default comes back, not the 2024 of the earlier run.
    QCOMPARE(next.settings().dBCTCP, 1024);
    QVERIFY(next.settings().cbNetStart);
    QCOMPARE(next.settings().dBCComN, QStringLiteral("/dev/ttyUSB1"));
    QCOMPARE(next.settings().eDevAlias, QStringLiteral("0x 01 02 03 04 05 06 07 08"));
}

void TestStation::noSettingsFolderWritesNothing() {
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // Without FormCreate the station has no settings folder. Were it to use a bare file name, the
    // file would land in the current folder, so an empty one is made current to catch it.
    QDir::setCurrent(dir.path());
    ScriptedPrompts prompts;
    {
        Station station(prompts);
        QVERIFY(!station.SaveSettings());
    }
    // The process-wide current folder is restored for the tests that follow.
    QDir::setCurrent(before);
    QVERIFY(QDir(dir.path()).isEmpty());
}

// The failure is the same in both rows; only the advice differs, since a command-line user sets
// the port with an option and a window user in a field.
void TestStation::portErrorNamesWhereThePortIsSet_data() {
    QTest::addColumn<bool>("window");
    QTest::addColumn<QString>("hint");
    QTest::newRow("command line") << false
                                  << "(укажите путь устройства, например --com /dev/ttyUSB0)";
    QTest::newRow("window") << true
                            << "(укажите путь устройства в поле \"Номер ком-порта\", например "
                               "/dev/ttyUSB0)";
}

// A COM number names an on-board port that this machine may not have.
void TestStation::portErrorNamesWhereThePortIsSet() {
    QFETCH(bool, window);
    QFETCH(QString, hint);
    ScriptedPrompts prompts;
    prompts.window = window;
    Station station(prompts);
    // COM numbers start at 1 and ttyS devices at 0, so 99 becomes /dev/ttyS98.
    station.settings().dBCComN = QStringLiteral("99");
    station.settings().dBCTCP = 0;
    station.AStart();
    // A failed start must leave the station marked as stopped.
    QVERIFY(!station.fields().b_start);
    const QStringList lines = station.log().lines();
    QVERIFY(!lines.isEmpty());
    // Only the end of the line is compared, because a log line starts with the time of day.
    QVERIFY2(lines.last().endsWith(QStringLiteral("/dev/ttyS98: устройство не найдено ") + hint),
             qPrintable(lines.last()));
}

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
