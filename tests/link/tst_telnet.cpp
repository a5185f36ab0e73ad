/*
 * Checks the Telnet side of a serial port reached over the network: splitting a server's bytes
 * into data and events, answering its negotiation, sending line settings as com port commands and
 * parsing address settings. Byte strings written in hex go through feedInPieces(), where one
 * Reader sorts them into a Fed; negotiation() passes those events on to ComPortControl, while
 * lineCommandsAfterAgreement() builds its events by hand. ComPortControl remembers what was
 * offered and agreed, so start() comes before answer() and the order of calls matters.
 */
#include "link/ComPortControl.h"
#include "link/RemoteAddress.h"
#include "link/Telnet.h"

#include <QTest>

using namespace telnet;

namespace {
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Data and events are collected separately, so a test sees the order within each but not how the
// two were interleaved.
struct Fed {
    QByteArray data;
    std::vector<Event> events;
};

// Feeds the bytes in pieces of `piece` bytes.
Fed feedInPieces(const QByteArray& bytes, int piece) {
    // One Reader takes all the pieces, because it has to remember a command that is cut between
    // two feed() calls.
    Reader reader;
    Fed fed;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        reader.feed(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(piece, bytes.size() - at)),
                    fed.data, fed.events);
    return fed;
}

// Numbers are decimal and the value is hex: 250/44/6500ff0000 is a subnegotiation (250) of option
// 44, the com port. No events give an empty string, which equals the QString() in the rows.
QString described(const std::vector<Event>& events) {
    QStringList out;
    for (const Event& e : events)
        out << QStringLiteral("%1/%2/%3")
                   .arg(e.command)
                   .arg(e.option)
                   .arg(QString::fromLatin1(e.value.toHex()));
    return out.join(u' ');
}
} // namespace

class TestTelnet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reader_data();
    void reader();
    void escapedRoundTrip();
    void negotiation_data();
    void negotiation();
    void lineCommandsAfterAgreement();
    void remoteAddress_data();
    void remoteAddress();
};

void TestTelnet::reader_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("events");
    QTest::newRow("plain data") << hex("3c0300033e") << hex("3c0300033e") << QString();
    QTest::newRow("doubled 0xFF is one data byte")
        << hex("01ffff02ffff") << hex("01ff02ff") << QString();
    QTest::newRow("negotiation between data")
        << hex("01fffb0302") << hex("0102") << QStringLiteral("251/3/");
    // The option byte 2c is reported apart as 44. The value 65 00 ffff 00 00 loses its doubling
    // and becomes 65 00 ff 00 00; after the closing fff0, aa is data again.
    QTest::newRow("com port answer, 0xFF doubled inside")
        << hex("fffa2c6500ffff0000fff0aa") << hex("aa") << QStringLiteral("250/44/6500ff0000");
    QTest::newRow("NOP and GA mean nothing") << hex("fff101fff902") << hex("0102") << QString();
    // The DO arrives before any closing fff0, so the half-read value 65 is given up and only the
    // DO for option 0 is reported.
    QTest::newRow("subnegotiation broken off by a command")
        << hex("fffa2c65fffd0001") << hex("01") << QStringLiteral("253/0/");
    QTest::newRow("empty subnegotiation dropped") << hex("fffafff001") << hex("01") << QString();
    // The value is skipped as a whole up to fff0: no shortened event, and none of the x bytes
    // spill into the data.
    QTest::newRow("overlong subnegotiation dropped")
        << hex("fffa2c") + QByteArray(100, 'x') + hex("fff001") << hex("01") << QString();
    QTest::newRow("cut after IAC waits for the rest") << hex("01ff") << hex("01") << QString();
}

void TestTelnet::reader() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, data);
    QFETCH(QString, events);
    // In one piece and byte by byte alike.
    for (const int piece : {int(bytes.size()), 1}) {
        // The lower bound of 1 matters for an empty row: with a piece of 0 the loop in
        // feedInPieces() would not advance.
        const Fed fed = feedInPieces(bytes, std::max(piece, 1));
        QCOMPARE(fed.data.toHex(), data.toHex());
        QCOMPARE(described(fed.events), events);
    }
}

// The 256 byte values hold one 0xFF and three more follow, so escaping adds 4 bytes to 259. On the
// wire that is a run of eight 0xFF, which the Reader has to pair up into exactly four.
void TestTelnet::escapedRoundTrip() {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    all += hex("ffffff");
    QCOMPARE(Escaped(all).size(), all.size() + 4);
    QCOMPARE(feedInPieces(Escaped(all), 7).data, all);
}

void TestTelnet::negotiation_data() {
    QTest::addColumn<QByteArray>("fromServer");
    QTest::addColumn<QByteArray>("answer");
    // Our offers confirmed: nothing to say back (no loop of confirmations).
    QTest::newRow("DO binary after our WILL") << hex("fffd00") << QByteArray();
    QTest::newRow("WILL binary after our DO") << hex("fffb00") << QByteArray();
    // Refusals answer in kind: a DO (fd) gets WONT (fc), a WILL (fb) gets DONT (fe), with the same
    // option byte.
    QTest::newRow("echo asked of us: refused") << hex("fffd01") << hex("fffc01");
    QTest::newRow("server offers echo: refused") << hex("fffb01") << hex("fffe01");
    QTest::newRow("terminal type asked: refused") << hex("fffd18") << hex("fffc18");
    QTest::newRow("refusal of our offer: taken, not answered") << hex("fffe03") << QByteArray();
    // The first WILL confirms our DO and gets no answer, the first WONT changes the state and gets
    // one DONT, the second WONT changes nothing and stays unanswered.
    QTest::newRow("binary on, then off: acknowledged once")
        << hex("fffb00fffc00fffc00") << hex("fffe00");
    QTest::newRow("DO binary twice: the second is a repeat") << hex("fffd00fffd00") << QByteArray();
}

void TestTelnet::negotiation() {
    QFETCH(QByteArray, fromServer);
    QFETCH(QByteArray, answer);
    ComPortControl control;
    // The offers returned here are dropped, but making them is what turns the server's DO or WILL
    // into a confirmation that needs no answer.
    control.start({});
    Fed fed = feedInPieces(fromServer, int(fromServer.size()));
    QByteArray said;
    for (const Event& e : fed.events)
        said += control.answer(e);
    QCOMPARE(said.toHex(), answer.toHex());
}

void TestTelnet::lineCommandsAfterAgreement() {
    ComPortControl control;
    // Offers: WILL and DO binary and suppress-go-ahead, WILL com port.
    QCOMPARE(control.start({19200, QSerialPort::EvenParity, QSerialPort::TwoStop}).toHex(),
             hex("fffb00fffb03fffb2cfffd00fffd03").toHex());
    // Before the server agrees nothing may be sent, yet the line is kept: the commands below carry
    // 115200, not the 19200 given to start().
    QVERIFY(control.setLine({115200, QSerialPort::NoParity, QSerialPort::OneStop}).isEmpty());
    QVERIFY(!control.controlsPort());
    // The server agrees: the latest line goes, each value its command, then flow control off
    // and DTR and RTS held low.
    const QByteArray commands = control.answer({kDO, kComPort, {}});
    // 115200 is 0x0001c200, sent after command 01 as four bytes, high byte first. Command 02
    // carries the 8 data bits, 03 and 04 no parity and one stop bit.
    QCOMPARE(commands.toHex(), hex("fffa2c010001c200fff0"
                                   "fffa2c0208fff0"
                                   "fffa2c0301fff0"
                                   "fffa2c0401fff0"
                                   "fffa2c0501fff0"
                                   "fffa2c0509fff0"
                                   "fffa2c050cfff0")
                                   .toHex());
    QVERIFY(control.controlsPort());
    // A rate whose bytes hold 0xFF goes doubled.
    QVERIFY(control.setLine({0xFF00, QSerialPort::OddParity, QSerialPort::OneStop})
                .startsWith(hex("fffa2c010000ffff00fff0")));
    // What the server reports back.
    control.answer({kSB, kComPort, hex("650001c200")});
    // A report has the command's number plus 100, so 0x67 (103) answers command 3. The parity 3
    // differs from the odd parity just requested: reported() holds the server's word, not ours.
    control.answer({kSB, kComPort, hex("6703")});
    QCOMPARE(control.reported().baud, 115200);
    QCOMPARE(control.reported().parity, quint8(3));
    control.answer({kSB, kComPort, hex("65ff")}); // too short: ignored
    QCOMPARE(control.reported().baud, 115200);
    QVERIFY(!control.refusedPortControl());
    // The server may take its agreement back later; that is confirmed with WONT and counts as a
    // refusal too.
    QCOMPARE(control.answer({kDONT, kComPort, {}}).toHex(), hex("fffc2c").toHex());
    QVERIFY(control.refusedPortControl());
}

void TestTelnet::remoteAddress_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("parsed"); // text() of the address, or the error
    QTest::newRow("raw") << "tcp://10.0.0.5:4001"
                         << "tcp://10.0.0.5:4001";
    QTest::newRow("rfc2217, name, blanks, upper case") << " RFC2217://box-7.site:2001 "
                                                       << "rfc2217://box-7.site:2001";
    QTest::newRow("IPv6") << "tcp://[::1]:4001"
                          << "tcp://[::1]:4001";
    QTest::newRow("no port") << "tcp://box"
                             << "Адрес координатора \"tcp://box\": не указан порт";
    QTest::newRow("port 0") << "tcp://box:0"
                            << "Адрес координатора \"tcp://box:0\": порт должен быть числом от "
                               "1 до 65535";
    QTest::newRow("port too big") << "rfc2217://box:70000"
                                  << "Адрес координатора \"rfc2217://box:70000\": порт должен "
                                     "быть числом от 1 до 65535";
    QTest::newRow("no host") << "tcp://:4001"
                             << "Адрес координатора \"tcp://:4001\": неверное имя узла";
    QTest::newRow("path") << "tcp://box/a:1"
                          << "Адрес координатора \"tcp://box/a:1\": неверное "
                             "имя узла";
    // Without brackets it is unclear where the address ends and the port begins, so only the form
    // [::1]:4001 is taken.
    QTest::newRow("bare IPv6") << "tcp://::1:4001"
                               << "Адрес координатора \"tcp://::1:4001\": неверное имя узла";
}

void TestTelnet::remoteAddress() {
    QFETCH(QString, setting);
    QFETCH(QString, parsed);
    // This holds for the faulty rows as well: the check only tells a network address from a local
    // port name, and ParseRemoteAddress() judges the rest.
    QVERIFY(IsRemotePortSetting(setting));
    QString error;
    const std::optional<RemoteAddress> address = ParseRemoteAddress(setting, &error);
    QCOMPARE(address ? address->text() : error, parsed);
    QVERIFY(!IsRemotePortSetting(QStringLiteral("/dev/ttyUSB0")));
    QVERIFY(!IsRemotePortSetting(QStringLiteral("3")));
}

QTEST_GUILESS_MAIN(TestTelnet)
#include "tst_telnet.moc"
