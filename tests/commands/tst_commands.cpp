/*
 * Tests the bytes, log lines and state changes that each coordinator command produces. The station
 * uses the TCP link with nobody connected, so a frame that is sent stays in the queue, where the
 * fixture's sent() takes it out. Expected frames come from literals or from expectedFrame, which
 * works out the check byte itself, so an error in the program's frame builder cannot hide. Other
 * tests cover refused commands, unreadable hex text and the running request number, where what
 * must stay unchanged matters as much as what is sent.
 */
#include "StationFixture.h"

#include "commands/Commands.h"
#include "link/Frame.h"

#include <QTest>
#include <functional>

namespace {
QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

// SN "100000001" and "200000001" as their 9 bytes.
const char kCoordSN[] = "313030303030303031";
const char kRouterSN[] = "323030303030303031";

// One command and what it must leave behind. build gets the station as well, so a case can set up
// the configuration or the target first. clears names the one answer flag the command has to
// reset, or is null for a command that resets none of the eight flags tested.
struct FrameCase {
    const char* name;
    std::function<bool(Commands&, Station&)> build;
    QByteArray frame;      // exact bytes
    const char* logPrefix; // the log line up to the frame's bytes
    bool plain;            // logged without a time stamp
    bool StationFields::*clears;
};

// The list is built anew on each call and its rows are found by position, so it must give the same
// order each time.
std::vector<FrameCase> frameCases() {
    using F = StationFields;
    // Puts the expected frame together from hex text: the type, then the parts of the body in the
    // order given, which keeps serial numbers and blocks readable as separate pieces.
    const auto body = [](const char* type, std::initializer_list<const char*> parts) {
        QByteArray b;
        for (const char* p : parts)
            b += hex(p);
        // Where char is signed, a type such as 8B would come out negative; the mask brings it back
        // to 139.
        return expectedFrame(hex(type)[0] & 0xFF, b);
    };
    // The literal frames can be checked by hand: NetStart once has the type 8B, length 01 and body
    // 00, and 8B ^ 01 ^ 00 = 8A is the byte before the closing 3E.
    return {
        // The worked frames, literally.
        {"NetStart once", [](Commands& c, Station&) { return c.NetStart(false); },
         hex("3C8B01008A3E"), " NetStart:", false, nullptr},
        {"InfoTableDel", [](Commands& c, Station&) { return c.InfoTableDel(); },
         hex("3C850101853E"), " Команда удаления таблицы адресов :", false, &F::ans_INFO_TABLE},
        {"DeviceIndControl_off", [](Commands& c, Station&) { return c.DeviceIndControl_off(); },
         hex("3C1A01001B3E"), " Выключение генерации команд-индикаторов : ", false,
         &F::ans_DEVICE_IND_CONTROL},
        {"DevConfig 14 1B50", [](Commands& c, Station&) { return c.DevConfig(14); },
         hex("3C03021B504A3E"), " Запись идентификатора сети", false, &F::ans},
        {"NetStart auto", [](Commands& c, Station&) { return c.NetStart(true); },
         body("8B", {"01"}), " NetStart:", false, nullptr},
        {"InfoTableRec", [](Commands& c, Station&) { return c.InfoTableRec(); }, body("85", {}),
         " Считывание информации о роутерах, присутствующих в сети:", false, &F::ans_INFO_TABLE},
        {"ApplyConfig", [](Commands& c, Station&) { return c.ApplyConfig(); }, body("01", {}),
         " Безусловное применение параметров конфигурации:", false, &F::ans_APPLY_CONFIG},
        {"ReadRSConfig", [](Commands& c, Station&) { return c.ReadRSConfig(); }, body("02", {}),
         " Считывание параметров интерфейса RS-485/RS-232:", false, &F::ans_RS_CONFIG},
        {"RSConfig from the tab", [](Commands& c, Station&) { return c.RSConfig(); },
         body("02", {"080101010A"}), "Запись параметров интерфейса RS-485/RS-232:", false,
         &F::ans_RS_CONFIG},
        {"RSConfig chosen",
         [](Commands& c, Station& s) {
             // The setters for rate, data bits, parity and stop bits take list positions, and each
             // position p is sent as 1 shifted left by p: rate 7 becomes 80, data bits 1 becomes
             // 02, parity 2 becomes 04 and stop bits 1 becomes 02. The timeout goes out unchanged,
             // and 255 is the most its byte can hold.
             LocalConfig& cfg = s.models().config;
             cfg.setRate(7);
             cfg.setDataBits(1);
             cfg.setParity(2);
             cfg.setStopBits(1);
             cfg.setTimeout(255);
             return c.RSConfig();
         },
         body("02", {"80020402FF"}), "Запись параметров интерфейса RS-485/RS-232:", false,
         &F::ans_RS_CONFIG},
        {"DevConfig 15", [](Commands& c, Station&) { return c.DevConfig(15); },
         body("04", {"07FFF800"}), " Запись списка частотных каналов, доступных для работы ", false,
         &F::ans},
        {"DevConfig 15 channel 11 only",
         [](Commands& c, Station& s) {
             // Channel 11 is bit 11, so the mask is 0x800. It is sent as four bytes, high byte
             // first.
             s.models().config.setChannelMask(0x800);
             return c.DevConfig(15);
         },
         body("04", {"00000800"}), " Запись списка частотных каналов, доступных для работы ", false,
         &F::ans},
        {"Device_Func_Status", [](Commands& c, Station&) { return c.Device_Func_Status(); },
         hex("3C19025AA5E43E"), " Device Func Status : ", false, &F::ans_DEVICE_FUNC_STATUS},
        {"Device_Func_Status other pattern",
         [](Commands& c, Station& s) {
             // The pattern sent comes from the settings. The case before this one shows the
             // default 5AA5, this one that a changed setting takes effect.
             s.settings().FuncStatusPattern = hex("1234");
             return c.Device_Func_Status();
         },
         body("19", {"1234"}), " Device Func Status : ", false, &F::ans_DEVICE_FUNC_STATUS},
        {"DeviceIndControl_read", [](Commands& c, Station&) { return c.DeviceIndControl_read(); },
         body("1A", {}), " Считывание текущего состояния режима генерации :", false,
         &F::ans_DEVICE_IND_CONTROL},
        {"DeviceIndControl_on", [](Commands& c, Station&) { return c.DeviceIndControl_on(); },
         body("1A", {"01"}), " Включение генерации команд-индикаторов : ", false,
         &F::ans_DEVICE_IND_CONTROL},
        {"DeviceAlias_read", [](Commands& c, Station&) { return c.DeviceAlias_read(); },
         body("1B", {}), " Считывание имени модема :", false, &F::ans_DEVICE_ALIAS},
        {"DeviceAlias_write",
         [](Commands& c, Station&) {
             // The prefix and the blanks are dropped, and digits of either case are accepted: 0b
             // gives the byte 0B.
             return c.DeviceAlias_write(QStringLiteral("0x 01 02 03 04 0A 0b FE FF"));
         },
         body("1B", {"010203040A0BFEFF"}), " Запись имени модема :", false, &F::ans_DEVICE_ALIAS},
        {"DeviceIntControl_read pads 9 bytes",
         [](Commands& c, Station&) { return c.DeviceIntControl_read(QStringLiteral("12345")); },
         body("1D", {"313233343500000000"}),
         " Считывание текущего состояния режима работы :", false, &F::ans_DEVICE_INT_CONTROL},
        {"DeviceIntControl_on",
         [](Commands& c, Station&) { return c.DeviceIntControl_on(QStringLiteral("100000001")); },
         body("1D", {kCoordSN, "01"}), " Включение нормального режима работы: ", false,
         &F::ans_DEVICE_INT_CONTROL},
        {"DeviceIntControl_off",
         [](Commands& c, Station&) { return c.DeviceIntControl_off(QStringLiteral("100000001")); },
         body("1D", {kCoordSN, "00"}), " Выключение режима с блокированием интерфейса RS-485 : ",
         false, &F::ans_DEVICE_INT_CONTROL},
        {"Device_Search",
         [](Commands& c, Station&) { return c.Device_Search(QStringLiteral("0011223344556677")); },
         body("86", {"01", "0011223344556677"}), " DeviceSearch: MAC=0011223344556677 ", false,
         nullptr},
        {"Device_State",
         [](Commands& c, Station&) { return c.Device_State(QStringLiteral("200000001")); },
         body("88", {"01", kRouterSN}), " Device State:", false, nullptr},
        {"NetInfoReq", [](Commands& c, Station&) { return c.NetInfoReq(); }, body("89", {}),
         " NetInfoReq:", false, nullptr},
        {"Net_Leave",
         [](Commands& c, Station&) { return c.Net_Leave(QStringLiteral("200000001")); },
         body("8A", {"01", kRouterSN}), " NetLeave:", false, nullptr},
        {"BridgeMode on",
         [](Commands& c, Station&) {
             // The router is the first serial number in the call but the second in the frame.
             return c.BridgeMode(true, QStringLiteral("200000001"), QStringLiteral("100000001"));
         },
         body("8C", {kCoordSN, kRouterSN}), " Включение режима моста:", false, nullptr},
        {"BridgeMode off sends the coordinator twice",
         [](Commands& c, Station&) {
             // Turning the bridge off still takes the router's number, but the frame has the
             // coordinator's in both places.
             return c.BridgeMode(false, QStringLiteral("200000001"), QStringLiteral("100000001"));
         },
         body("8C", {kCoordSN, kCoordSN}), " Выключение режима моста:", false, nullptr},
        {"CoordRestart keep",
         [](Commands& c, Station&) { return c.CoordRestart(QStringLiteral("100000001"), true); },
         body("8D", {kCoordSN, "01"}),
         " Безусловная перезагрузка координатора сети (без очистки текущего сетевого состояния) : ",
         false, nullptr},
        {"CoordRestart clear",
         [](Commands& c, Station&) { return c.CoordRestart(QStringLiteral("100000001"), false); },
         body("8D", {kCoordSN, "02"}),
         " Безусловная перезагрузка координатора сети (c очисткой текущего сетевого состояния) : ",
         false, nullptr},
        {"Device_Config identifier only",
         [](Commands& c, Station& s) {
             // The target is not a parameter: Device_Config reads it from SelectedSN, which
             // therefore has to be set first.
             s.fields().SelectedSN = QStringLiteral("200000001");
             RouterConfig cfg;
             // Small letters are accepted. The block is 03 02 1B50, that is kind, length and
             // value, and it follows the request number 01 and the nine bytes of the serial
             // number.
             cfg.pan = QStringLiteral("1b50");
             return c.Device_Config(cfg);
         },
         body("84", {"01", kRouterSN, "03021B50"}), "Device Config:", true, nullptr},
        {"Device_Config every block",
         [](Commands& c, Station& s) {
             // With all three blocks present they go out in the order interface, identifier,
             // channel mask, whose kinds are 02, 03 and 04. The body is 1 + 9 + 7 + 4 + 6 = 27
             // bytes.
             s.fields().SelectedSN = QStringLiteral("200000001");
             RouterConfig cfg;
             // Default parameters give the block 080101010A, the same as the tab's untouched
             // settings.
             cfg.rs = InterfaceParams{};
             cfg.pan = QStringLiteral("1B50");
             cfg.mask = QStringLiteral("07FFF800");
             return c.Device_Config(cfg);
         },
         body("84", {"01", kRouterSN, "0205080101010A", "03021B50", "040407FFF800"}),
         "Device Config:", true, nullptr},
    };
}
} // namespace

// Each test row starts with a new station, where the request number is 1 and the queue and the log
// are empty.
class TestCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void frames_data();
    void frames();
    void deviceCommands_data();
    void deviceCommands();
    void interfaceBlock_data();
    void interfaceBlock();
    void requestNumberRun();
    void refusals_data();
    void refusals();
    void badHexSendsNothing_data();
    void badHexSendsNothing();
    void catalogueRows();
};

// Only the position travels through the test data; frames() fetches the case itself from a list
// built again.
void TestCommands::frames_data() {
    QTest::addColumn<int>("index");
    const auto cases = frameCases();
    for (size_t i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << int(i);
}

// Sends one command and compares everything it leaves behind: the queue, the log and the eight
// answer flags.
void TestCommands::frames() {
    QFETCH(int, index);
    const FrameCase c = frameCases()[size_t(index)];
    using F = StationFields;
    // All flags are raised first, because a flag that was already down could not show whether the
    // command cleared it.
    StationFixture fx;
    StationFields& f = fx.station.fields();
    for (bool F::*flag : {&F::ans, &F::ans_RS_CONFIG, &F::ans_APPLY_CONFIG, &F::ans_INFO_TABLE,
                          &F::ans_DEVICE_IND_CONTROL, &F::ans_DEVICE_ALIAS,
                          &F::ans_DEVICE_FUNC_STATUS, &F::ans_DEVICE_INT_CONTROL})
        f.*flag = true;
    Commands commands(fx.station);
    QVERIFY(c.build(commands, fx.station));
    // Comparing the whole list also fails if a command sends a second frame.
    QCOMPARE(fx.sent(), QList<QByteArray>{c.frame});
    const QString logLine = QString::fromUtf8(c.logPrefix) + HexDump(c.frame);
    // The time stamps are off here, so stamped and plain lines compare alike, and a further line
    // would fail.
    QCOMPARE(fx.lines(), QStringList{logLine});
    // The raw line equals the expected text only if it has no stamp, which makes this comparison
    // the test for plain logging.
    QCOMPARE(fx.station.log().lines().constFirst() == logLine, c.plain);
    // Exactly the row's flag is cleared.
    for (bool F::*flag : {&F::ans, &F::ans_RS_CONFIG, &F::ans_APPLY_CONFIG, &F::ans_INFO_TABLE,
                          &F::ans_DEVICE_IND_CONTROL, &F::ans_DEVICE_ALIAS,
                          &F::ans_DEVICE_FUNC_STATUS, &F::ans_DEVICE_INT_CONTROL})
        QCOMPARE(f.*flag, flag != c.clears);
}

// The number passed to DeviceCommands is a position in this list, not a frame type: 3 sends 0A, 4
// sends 0F and 14 sends 03. A row put in the middle would shift all the later numbers.
void TestCommands::deviceCommands_data() {
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("caption");
    const std::pair<int, const char*> rows[] = {
        {0x08, "Запрос типа устройства : "},
        {0x09, "Запрос MAC-адреса : "},
        {0x0A, "Запрос серийного номера: "},
        {0x0F, "Запрос версии ПО: "},
        {0x10, "Запрос ID устройства  : "},
        {0x11, "Запрос номера частотного канала : "},
        {0x12, "Запрос сетевого адреса : "},
        {0x13, "Запрос сетевого адреса родительского устройства : "},
        {0x14, "Запрос расширенного идентификатора : "},
        {0x15, "Запрос MAC-адреса родительского устройства: "},
        {0x16, "Запрос сетевого статуса устройства: "},
        {0x17, "Запрос количества устройств в пределах видимости : "},
        {0x18, "Запрос списка идентификаторов сетей запрещенных к подключению: "},
        {0x03, "Считывание идентификатора сети: "},
        {0x04, "Считывание списка частотных каналов, доступных для работы: "},
    };
    int num = 1;
    for (const auto& [type, caption] : rows) {
        QTest::addRow("num %d", num) << num << type << QString::fromUtf8(caption);
        ++num;
    }
}

// These queries differ only in type and caption and share the flag ans, which is raised first to
// show that sending clears it.
void TestCommands::deviceCommands() {
    QFETCH(int, num);
    QFETCH(int, type);
    QFETCH(QString, caption);
    StationFixture fx;
    fx.station.fields().ans = true;
    QVERIFY(Commands(fx.station).DeviceCommands(num));
    // With an empty body the length is 0 and the check byte equals the type: number 1 gives 3C 08
    // 00 08 3E.
    const QByteArray frame = expectedFrame(type, {});
    QCOMPARE(fx.sent(), QList<QByteArray>{frame});
    QCOMPARE(fx.lines(), QStringList{u' ' + caption + HexDump(frame)});
    QVERIFY(!fx.station.fields().ans);
}

// The block has five bytes: rate, data bits, parity, stop bits and timeout. The rows pair ordinary
// values with ones that have no code of their own, and show that neither kind is refused.
void TestCommands::interfaceBlock_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("tout");
    QTest::addColumn<QByteArray>("block");
    // 9600 gives 08, and 8 data bits, no parity and 1 stop bit give 01 each. The timeout 10 is the
    // byte 0A.
    QTest::newRow("9600 8 none 1") << "9600"
                                   << "8"
                                   << "none"
                                   << "1" << 10 << hex("080101010A");
    // The lowest timeout, 0, is passed on as it is; 255 in the next row is the other end of the
    // byte.
    QTest::newRow("1200 9 even 2") << "1200"
                                   << "9"
                                   << "even"
                                   << "2" << 0 << hex("0102020200");
    QTest::newRow("115200 odd") << "115200"
                                << "8"
                                << "odd"
                                << "1" << 255 << hex("80010401FF");
    // A rate without a code is sent as 00, and the other four bytes are not affected.
    QTest::newRow("57600 unknown") << "57600"
                                   << "8"
                                   << "none"
                                   << "1" << 10 << hex("000101010A");
    // Parity behaves like the rate: a name other than none, even or odd, here mark, becomes 00.
    QTest::newRow("parity mark") << "19200"
                                 << "8"
                                 << "mark"
                                 << "1" << 10 << hex("200100010A");
    // Data bits and stop bits have no 00 case: 7 is not 8 and 1.5 is not 1, so both are sent as
    // 02, the code that 9 and 2 also get.
    QTest::newRow("others are 2") << "38400"
                                  << "7"
                                  << "none"
                                  << "1.5" << 1 << hex("4002010201");
}

void TestCommands::interfaceBlock() {
    QFETCH(QString, rate);
    QFETCH(QString, data);
    QFETCH(QString, parity);
    QFETCH(QString, stop);
    QFETCH(int, tout);
    QFETCH(QByteArray, block);
    QCOMPARE(InterfaceBlock({rate, data, parity, stop, tout}), block);
}

// Follows the one counter, devconfHandle, that the addressed network commands share, whichever of
// them is sent.
void TestCommands::requestNumberRun() {
    StationFixture fx;
    Commands commands(fx.station);
    fx.station.fields().devconfHandle = 57;
    // Takes the number from the frame just sent: byte 3, the first of the body after 3C, type and
    // length. It empties the queue, so it must be called after each command; -1 means there was
    // not exactly one frame. The cast to quint8 keeps 254 from reading as -2.
    const auto numberSent = [&] {
        const QList<QByteArray> frames = fx.sent();
        return frames.size() == 1 ? int(quint8(frames[0][3])) : -1;
    };
    const QString sn = QStringLiteral("200000001");
    // Three different commands in a row take 57, 58 and 59, so there is no separate count for each
    // kind.
    QVERIFY(commands.Net_Leave(sn));
    QCOMPARE(numberSent(), 57);
    QVERIFY(commands.Device_State(sn));
    QCOMPARE(numberSent(), 58);
    QVERIFY(commands.Device_Search(QStringLiteral("0011223344556677")));
    QCOMPARE(numberSent(), 59);
    // A refused command still takes its number.
    QVERIFY(!commands.Net_Leave(QString()));
    QCOMPARE(fx.station.fields().devconfHandle, quint8(64));
    fx.station.fields().SelectedSN = sn;
    RouterConfig cfg;
    cfg.pan = QStringLiteral("1B50");
    QVERIFY(commands.Device_Config(cfg));
    QCOMPARE(numberSent(), 64);
    // Starts just below the top of the byte to see the counter wrap round.
    fx.station.fields().devconfHandle = 254;
    QList<int> run;
    for (int i = 0; i < 4; ++i) {
        QVERIFY(commands.Net_Leave(sn));
        run << numberSent();
    }
    // After 255 comes 1: the number 0 is left out.
    QCOMPARE(run, (QList<int>{254, 255, 1, 2}));
}

// Each row gives a call that must be refused and what the user then gets: a log line, a text in an
// indicator label, a message, or nothing at all. The last column tells whether the refusal uses up
// a request number.
void TestCommands::refusals_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("label"); // indicator label changed, or empty
    QTest::addColumn<QString>("labelText");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("numbersTaken");
    const QString noSN = QStringLiteral(" Не задан серийный номер");
    QTest::newRow("Net_Leave empty") << 0 << QStringList{noSN} << ""
                                     << "" << QStringList{} << 1;
    QTest::newRow("Device_State empty") << 1 << QStringList{noSN} << ""
                                        << "" << QStringList{} << 1;
    // A bad MAC is reported only in the label next to the field, with no log line and no message.
    QTest::newRow("Device_Search empty") << 2 << QStringList{} << "lMAC"
                                         << "Не задан MAC-адрес" << QStringList{} << 1;
    QTest::newRow("Device_Search short") << 3 << QStringList{} << "lMAC"
                                         << "MAC-адрес задан не полностью" << QStringList{} << 1;
    QTest::newRow("BridgeMode on, neither")
        << 4 << QStringList{" Не задан серийный номер Не задан серийный номер координатора"} << ""
        << "" << QStringList{} << 0;
    // Each missing serial number adds its own text and a given one adds none, which is why this
    // line starts with two blanks.
    QTest::newRow("BridgeMode on, no coordinator")
        << 5 << QStringList{"  Не задан серийный номер координатора"} << ""
        << "" << QStringList{} << 0;
    QTest::newRow("BridgeMode on, same")
        << 6
        << QStringList{QStringLiteral(
               " Совпадают серийные номера. Невозможно включить режим моста.")}
        << ""
        << "" << QStringList{} << 0;
    QTest::newRow("BridgeMode off, no coordinator") << 7 << QStringList{noSN} << ""
                                                    << "" << QStringList{} << 0;
    // The restart reports in two places: the text goes to the log after a blank, and to the user
    // as a message.
    QTest::newRow("CoordRestart empty")
        << 8 << QStringList{" нет серийного номера координатора"} << ""
        << "" << QStringList{"нет серийного номера координатора"} << 0;
    // The numbered commands, types 84, 86, 88 and 8A, take their number even when refused; the
    // bridge, the restart and the simple queries take none.
    QTest::newRow("Device_Config without target")
        << 9 << QStringList{"Не задан серийный номер"} << "lDevConfConfirm"
        << "Не задан серийный номер" << QStringList{} << 1;
    QTest::newRow("Device_Config without blocks") << 10 << QStringList{} << "lDevConfConfirm"
                                                  << "не определено" << QStringList{} << 1;
    QTest::newRow("DeviceCommands 16") << 11 << QStringList{} << ""
                                       << "" << QStringList{} << 0;
}

void TestCommands::refusals() {
    QFETCH(int, index);
    QFETCH(QStringList, lines);
    QFETCH(QString, label);
    QFETCH(QString, labelText);
    QFETCH(QStringList, messages);
    QFETCH(int, numbersTaken);
    StationFixture fx;
    Commands c(fx.station);
    const QString sn = QStringLiteral("200000001");
    // The order must match the index column of refusals_data, because the row's number picks the
    // attempt.
    const std::function<bool()> attempts[] = {
        [&] { return c.Net_Leave({}); },
        [&] { return c.Device_State({}); },
        [&] { return c.Device_Search({}); },
        [&] { return c.Device_Search(QStringLiteral("001122334455667")); },
        [&] { return c.BridgeMode(true, {}, {}); },
        [&] { return c.BridgeMode(true, sn, {}); },
        [&] { return c.BridgeMode(true, sn, sn); },
        [&] { return c.BridgeMode(false, sn, {}); },
        [&] { return c.CoordRestart({}, true); },
        [&] { return c.Device_Config({}); },
        [&] {
            // The target is set here so that the call gets past that check and is refused for
            // having no blocks.
            fx.station.fields().SelectedSN = sn;
            return c.Device_Config({});
        },
        [&] { return c.DeviceCommands(16); },
    };
    // Both labels start with a text of their own, so the expected one can only come from the
    // refused command.
    fx.station.indicators().setText(QStringLiteral("lMAC"), QStringLiteral("x"));
    fx.station.indicators().setText(QStringLiteral("lDevConfConfirm"), QStringLiteral("x"));
    QVERIFY(!attempts[index]());
    // A refusal must come before the frame reaches the queue.
    QVERIFY(fx.sent().isEmpty());
    QCOMPARE(fx.lines(), lines);
    QCOMPARE(fx.messages, messages);
    if (!label.isEmpty()) QCOMPARE(fx.station.indicators().text(label), labelText);
    // The counter of a new station stands at 1, so a refusal that takes a number leaves it at 2.
    QCOMPARE(int(fx.station.fields().devconfHandle), 1 + numbersTaken);
}

// The texts fail in three ways: too few digits, a blank inside, or a letter beyond F. "12 4" has
// the right length of four characters, so counting characters alone would let it through.
void TestCommands::badHexSendsNothing_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("PAN ID letter") << 0 << "1G50"
                                   << "Идентификатор сети";
    QTest::newRow("PAN ID short") << 0 << "1B5"
                                  << "Идентификатор сети";
    QTest::newRow("dialog mask short") << 1 << "07FFF80"
                                       << "Список частотных каналов";
    QTest::newRow("dialog mask blank") << 1 << "07FF F800"
                                       << "Список частотных каналов";
    QTest::newRow("name short") << 2 << "0x 00 00 00 00 00 00 00"
                                << "Имя узла";
    QTest::newRow("name digit") << 2 << "0x 00 00 00 00 00 00 00 0Z"
                                << "Имя узла";
    QTest::newRow("MAC digit") << 3 << "00112233445566ZZ"
                               << "MAC-адрес";
    QTest::newRow("dialog PAN ID") << 4 << "12 4"
                                   << "Идентификатор сети";
}

// Text that cannot be read as hex must stop the command before a frame is built, with one message
// and the same words in the log.
void TestCommands::badHexSendsNothing() {
    QFETCH(int, which);
    QFETCH(QString, text);
    QFETCH(QString, field);
    StationFixture fx;
    fx.station.fields().ans = true;
    fx.station.fields().ans_DEVICE_ALIAS = true;
    Commands c(fx.station);
    LocalConfig& cfg = fx.station.models().config;
    // Starts as true, so only a command that really returned false lets the check below pass.
    bool sent = true;
    switch (which) {
    case 0:
        // The tab's identifier is read from the configuration model, while the dialog's comes in a
        // RouterConfig; both ways in have to refuse bad text.
        cfg.setPanID(text);
        sent = c.DevConfig(14);
        break;
    case 1: {
        // Without a target the command would be refused earlier, and for another reason than the
        // mask.
        fx.station.fields().SelectedSN = QStringLiteral("200000001");
        RouterConfig rc;
        rc.mask = text;
        sent = c.Device_Config(rc);
        break;
    }
    case 2:
        sent = c.DeviceAlias_write(text);
        break;
    case 3:
        sent = c.Device_Search(text);
        break;
    default: {
        fx.station.fields().SelectedSN = QStringLiteral("200000001");
        RouterConfig rc;
        // The interface block is valid and comes before the identifier, so this shows that one bad
        // block holds back the whole frame and that no partial one is sent.
        rc.rs = InterfaceParams{};
        rc.pan = text;
        sent = c.Device_Config(rc);
    }
    }
    QVERIFY(!sent);
    QVERIFY(fx.sent().isEmpty());
    QCOMPARE(fx.messages.size(), 1);
    // The message has to name the field and repeat the text as typed, so the user can find the
    // mistake.
    QVERIFY2(fx.messages[0].contains(field) && fx.messages[0].contains(text),
             qPrintable(fx.messages[0]));
    QCOMPARE(fx.lines(), QStringList{u' ' + fx.messages[0]});
    // Flags stay as they were: nothing was sent that could be answered.
    QVERIFY(fx.station.fields().ans);
    // Clearing a flag here would make the station look as if it were waiting for an answer that
    // cannot come.
    QVERIFY(fx.station.fields().ans_DEVICE_ALIAS);
}

// Checks the catalogue against itself; the frames are tested above.
void TestCommands::catalogueRows() {
    // Every row: answer = type + 0x40, rows in the order of their ids, numbered ones are the
    // four addressed network commands.
    int index = 0;
    for (const CommandDef& def : CommandCatalogue()) {
        // The ids must run from 0 without gaps, in the order of the rows, so a new row and its id
        // have to go in at the same place.
        QCOMPARE(int(def.id), index++);
        // For example 0x1A is answered by 0x5A and 0x85 by 0xC5. The sum is made in int, so a type
        // too high for it would fail instead of wrapping round.
        QCOMPARE(int(def.answer), int(def.type) + 0x40);
        // Only these four types carry a request number as the first byte of the body; a new
        // numbered command has to be added to this list too.
        QCOMPARE(def.numbered,
                 def.type == 0x84 || def.type == 0x86 || def.type == 0x88 || def.type == 0x8A);
    }
}

// No event loop is needed by these tests, and a core application without a GUI is enough for the
// station.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
