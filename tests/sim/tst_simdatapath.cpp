/*
 * Follows a data request from the 0x81 frame through a router to the meter behind it, and the
 * reply back to the sender. The coordinator first confirms the sending in a 0xC1 frame, then the
 * meter's bytes arrive in one or more 0xC2 frames, all under the request's number. The whole path
 * runs through SimHarness. The slave that answers, the gatherer that rebuilds split requests and
 * the forwarder to a TCP meter are also tested alone, so a failure can be traced to its stage.
 * Meter payloads are Modbus RTU frames that end in a CRC.
 */
#include "MeterForwarder.h"
#include "ModbusSlave.h"
#include "RtuGatherer.h"
#include "SimHarness.h"

#include "link/ModemAddress.h"

#include <QTcpServer>
#include <QTcpSocket>

// Data frames to routers, the meters behind them and the fragments of their replies.
class TestSimDataPath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void workedDataFrames_data();
    void workedDataFrames();
    void fragments_data();
    void fragments();
    void modbusSlave_data();
    void modbusSlave();
    void meterForward();
    void meterForwardDropsUnanswered();
    void meterLineGathersFrames_data();
    void meterLineGathersFrames();
    void splitRequestReachesTheMeter();
};

namespace {
QByteArray f(quint8 type, const QByteArray& body) {
    return BuildFrame(type, body).Msg;
}

// A network of one router, whose serial number and alias match the frames written out in hex
// below. Its registers 4660 and 22136 are 0x1234 and 0x5678, which makes them easy to spot in a
// reply.
sim::Scenario workedScenario() {
    QString error;
    auto s = sim::ParseScenario(R"({"coordinator":{"sn":"100000001"},
        "routers":[{"sn":"123456789","alias":"0000000011223344","meter":{"slave":5,"holding":[4660,22136]}}]})",
                                &error);
    if (!s) qFatal("%s", qPrintable(error));
    return *s;
}

// Splits a stream of frames; each frame is length + 5 bytes long.
QByteArrayList frames(const QByteArray& stream) {
    QByteArrayList list;
    // The length byte is the third of a frame, so fewer than 3 remaining bytes cannot be split any
    // further.
    for (int at = 0; at + 3 <= stream.size();) {
        // Made unsigned first: a length above 127 would turn negative as a signed char and send
        // the loop backwards.
        const int total = quint8(stream[at + 2]) + 5;
        list.append(stream.mid(at, total));
        at += total;
    }
    return list;
}

const QByteArray kRead10 = sim::WithModbusCrc(hex("01 03 0000 000A")); // router 200000001's meter
} // namespace

void TestSimDataPath::workedDataFrames_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answers");
    const QByteArray snField = hex("31 32 33 34 35 36 37 38 39");
    // The length 0x12 is 18: the request number, 9 address bytes and 8 of Modbus. In the reply 01
    // is that number again and 11 means fragment 1 of 1.
    QTest::newRow("serial number, meter answers")
        << hex("3C 81 12 01 31 32 33 34 35 36 37 38 39 05 03 00 00 00 02 C5 8F ED 3E")
        << f(0xC1, '\x01' + snField + '\x01') +
               f(0xC2, hex("01 11") + snField + sim::WithModbusCrc(hex("05 03 04 1234 5678")));
    // Not a Modbus request for slave 5: the meter keeps quiet, only the sending is confirmed.
    QTest::newRow("alias") << hex("3C 81 10 01 41 00 00 00 00 11 22 33 44 FC 11 22 33 44 AA 87 3E")
                           << f(0xC1, hex("01 41 00 00 00 00 11 22 33 44 01"));
    // 88 is the whole answer: nothing was sent, so no meter data follows.
    QTest::newRow("unknown router")
        << f(0x81, hex("02") + AddressFieldFromSN(QStringLiteral("55")) + hex("0503"))
        << f(0xC1, hex("02") + AddressFieldFromSN(QStringLiteral("55")) + hex("88"));
    // Three bytes cannot hold a request number and a 9-byte address, so the frame is refused
    // before any router is looked up.
    QTest::newRow("too short") << f(0x81, hex("02 3132")) << f(0x4B, hex("00"));
}

void TestSimDataPath::workedDataFrames() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answers);
    SimHarness sim(SimHarness::zeroDelay(), workedScenario());
    QCOMPARE(sim.ask(request, int(answers.size())).toHex(' '), answers.toHex(' '));
    QCoreApplication::processEvents();
    QVERIFY(sim.out.isEmpty());
}

void TestSimDataPath::fragments_data() {
    QTest::addColumn<int>("fragmentSize");
    QTest::addColumn<int>("count");
    QTest::newRow("fits") << 64 << 1;
    // The reply is 3 + 20 + 2 = 25 bytes. A size that fits exactly must not produce an empty
    // second fragment.
    QTest::newRow("exactly") << 25 << 1;
    // 25 bytes in pieces of 8 give 8, 8, 8 and 1.
    QTest::newRow("four") << 8 << 4;
    // More than 15 fragments cannot be numbered: the fragments grow instead.
    QTest::newRow("grows") << 1 << 13;
}

void TestSimDataPath::fragments() {
    QFETCH(int, fragmentSize);
    QFETCH(int, count);
    sim::SimSettings settings = SimHarness::zeroDelay();
    settings.fragmentSize = fragmentSize;
    SimHarness sim(settings);
    const QByteArray field = AddressFieldFromSN(QStringLiteral("200000001"));
    const QByteArray reply =
        sim::WithModbusCrc(hex("01 03 14 03E9 0002 0003 0004 0005 0006 0007 0008 0009 000A"));
    QCOMPARE(sim.ask(f(0x81, '\x07' + field + kRead10), 16), f(0xC1, '\x07' + field + '\x01'));
    // A fragment adds 16 bytes to its data: 5 for the frame, the request number, the fragment byte
    // and the 9-byte address.
    const QByteArrayList got = frames(sim.collect(count * 16 + int(reply.size())));
    QCOMPARE(got.size(), count);
    QByteArray data;
    for (int n = 1; n <= count; ++n) {
        const QByteArray& fr = got[n - 1];
        QCOMPARE(fr.left(2), hex("3C C2"));
        // The high half of the byte is the number of fragments and the low half the position from
        // 1, so four fragments carry 41, 42, 43 and 44. Four bits are why 15 is the limit.
        QCOMPARE(int(quint8(fr[4])), count << 4 | n);
        QCOMPARE(fr.mid(5, 9), field);
        // Building the frame again from its own body checks the length, check byte and end marker
        // in one comparison.
        QCOMPARE(fr, f(0xC2, fr.mid(3, fr.size() - 5))); // check byte and end marker
        // The data starts after 3 header bytes, 2 numbers and 9 address bytes, and stops before
        // the check byte and end marker.
        data += fr.mid(14, fr.size() - 16);
    }
    QCOMPARE(data.toHex(' '), reply.toHex(' '));
}

void TestSimDataPath::modbusSlave_data() {
    QTest::addColumn<QByteArrayList>("requests"); // without CRC
    QTest::addColumn<QByteArray>("reply");        // of the last request, without CRC; empty: none
    QTest::newRow("read holding") << QByteArrayList{hex("07 03 0000 0002")}
                                  << hex("07 03 04 0065 0066");
    // Input registers are separate from holding registers: address 1 gives 201 (00C9) here, while
    // holding register 1 is 102.
    QTest::newRow("read input") << QByteArrayList{hex("07 04 0001 0001")} << hex("07 04 02 00C9");
    // Only two holding registers are configured, yet 0x0010 can be written and read: the bank is
    // larger than the list of starting values.
    QTest::newRow("write one, read back")
        << QByteArrayList{hex("07 06 0010 BEEF"), hex("07 03 0010 0001")} << hex("07 03 02 BEEF");
    QTest::newRow("write one echoes")
        << QByteArrayList{hex("07 06 0010 BEEF")} << hex("07 06 0010 BEEF");
    QTest::newRow("write many, read back")
        << QByteArrayList{hex("07 10 0020 0002 04 1111 2222"), hex("07 03 0020 0002")}
        << hex("07 03 04 1111 2222");
    QTest::newRow("write many answers")
        << QByteArrayList{hex("07 10 0020 0002 04 1111 2222")} << hex("07 10 0020 0002");
    // Slave address 0 reaches all meters. The write is carried out although nothing is answered,
    // so a read must follow to show it.
    QTest::newRow("broadcast write, read back")
        << QByteArrayList{hex("00 06 0003 0042"), hex("07 03 0003 0001")} << hex("07 03 02 0042");
    QTest::newRow("broadcast is not answered")
        << QByteArrayList{hex("00 06 0003 0042")} << QByteArray();
    // A Modbus refusal repeats the function with its top bit set, 2B becoming AB, followed by a
    // reason code.
    QTest::newRow("illegal function") << QByteArrayList{hex("07 2B 0E01 00")} << hex("07 AB 01");
    // The read would cover 0x00FF and 0x0100. A range that leaves the bank is refused as a whole,
    // not shortened.
    QTest::newRow("beyond the bank") << QByteArrayList{hex("07 03 00FF 0002")} << hex("07 83 02");
    QTest::newRow("count zero") << QByteArrayList{hex("07 04 0000 0000")} << hex("07 84 03");
    // Two registers need 4 bytes of data, but the request announces 3.
    QTest::newRow("byte count mismatch")
        << QByteArrayList{hex("07 10 0000 0002 03 1111 22")} << hex("07 90 03");
    QTest::newRow("another slave") << QByteArrayList{hex("08 03 0000 0001")} << QByteArray();
}

void TestSimDataPath::modbusSlave() {
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArray, reply);
    sim::MeterConfig config;
    config.slave = 7;
    config.holding = {101, 102};
    config.input = {200, 201};
    sim::ModbusSlave slave(config);
    std::optional<QByteArray> got;
    // The same slave handles the requests in turn, so a read sees the earlier write. Only the last
    // reply is kept.
    for (const QByteArray& r : requests)
        got = slave.handle(sim::WithModbusCrc(r));
    // Silence is an empty optional and becomes an empty array here, which lets the rows expect it
    // like any other reply.
    QCOMPARE(got.value_or(QByteArray()).toHex(' '),
             reply.isEmpty() ? QByteArray() : sim::WithModbusCrc(reply).toHex(' '));
    QVERIFY(!slave.handle(hex("07 03 0000 0001 0000"))); // bad CRC: silence
    QVERIFY(!slave.handle(hex("07 03")));                // too short to hold a CRC
    // A known CRC pins the byte order, low byte first. The other checks use the same helper on
    // both sides and would miss a swap.
    QCOMPARE(sim::WithModbusCrc(hex("01 03 0000 000A")).right(2), hex("C5 CD"));
}

void TestSimDataPath::meterForward() {
    // A Modbus RTU-over-TCP server on the loopback, with its own register values.
    QTcpServer server;
    // No port is named, so the system picks a free one and the forwarder asks the server for it
    // below.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    sim::MeterConfig config;
    config.slave = 1;
    // This value differs from register 0 of the simulated meter, so BEEF in the reply proves that
    // the outside server answered.
    config.holding = {0xBEEF};
    sim::ModbusSlave external(config);
    QByteArrayList seen;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        // The socket is captured by value because the local pointer is gone when data arrives. As
        // the context object it also ends the connection when it is destroyed.
        connect(s, &QTcpSocket::readyRead, s, [&, s] {
            const QByteArray request = s->readAll();
            seen.append(request);
            if (auto reply = external.handle(request)) {
                s->write(reply->left(3)); // in two pieces: the forwarder must wait for the rest
                s->flush();
                s->write(reply->mid(3));
            }
        });
    });
    // Declared before the harness, so it is destroyed after the network that holds a pointer to
    // it.
    sim::MeterForwarder forwarder(QStringLiteral("127.0.0.1"), server.serverPort());
    SimHarness sim;
    sim.network.setMeterForwarder(&forwarder);
    const QByteArray field = AddressFieldFromSN(QStringLiteral("200000001"));
    const QByteArray request = sim::WithModbusCrc(hex("01 03 0000 0001"));
    const QByteArray reply = sim::WithModbusCrc(hex("01 03 02 BEEF"));
    QCOMPARE(sim.ask(f(0x81, '\x03' + field + request), 16), f(0xC1, '\x03' + field + '\x01'));
    QCOMPARE(sim.collect(int(reply.size()) + 16).toHex(' '),
             f(0xC2, hex("03 11") + field + reply).toHex(' '));
    // The server saw the request once and unchanged, CRC included.
    QCOMPARE(seen, QByteArrayList{request});
}

// A server that keeps quiet about one request: the forwarder drops it, as a silent meter, and
// still serves the next one.
void TestSimDataPath::meterForwardDropsUnanswered() {
    // A Modbus single write is answered by its own echo, so the server can send a valid reply by
    // returning the request.
    const QByteArray ignored = sim::WithModbusCrc(hex("01 06 0000 0001"));
    const QByteArray answered = sim::WithModbusCrc(hex("01 06 0000 0002"));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        connect(s, &QTcpSocket::readyRead, s, [&, s] {
            // This matches only when the second request arrives by itself, not glued to the first.
            if (s->readAll() == answered) s->write(answered);
        });
    });
    sim::MeterForwarder forwarder(QStringLiteral("127.0.0.1"), server.serverPort(), 500);
    QByteArrayList replies;
    const auto done = [&](const QByteArray& reply) { replies.append(reply); };
    forwarder.request(ignored, this, done);
    // Queued while the first request is still waiting, so it can succeed only if the silent one
    // does not block the line for good.
    forwarder.request(answered, this, done);
    QVERIFY(QTest::qWaitFor([&] { return !replies.isEmpty(); }, 10000));
    // A reply reported for the dropped request would stand first in the list and fail this
    // comparison.
    QCOMPARE(replies, QByteArrayList{answered});
}

// Pieces of requests as they come out of data frames, and the whole frames the meter gets.
void TestSimDataPath::meterLineGathersFrames_data() {
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("frames"); // completed by the last piece
    QTest::addColumn<QByteArray>("flushed");    // what a silence hands on afterwards
    const QByteArray read = sim::WithModbusCrc(hex("01 03 0000 000A"));
    // 0x78 registers take 0xF0 = 240 bytes of values. With 7 bytes before them and the CRC after,
    // the frame has 249.
    QByteArray write = hex("01 10 0000 0078 F0");
    for (int i = 0; i < 120; ++i)
        write += sim::Word(quint16(i));
    write = sim::WithModbusCrc(write);
    QCOMPARE(write.size(), 249);
    QTest::newRow("whole") << QByteArrayList{read} << QByteArrayList{read} << QByteArray();
    QTest::newRow("write in two frames")
        << QByteArrayList{write.left(240), write.mid(240)} << QByteArrayList{write} << QByteArray();
    // The byte count is the seventh byte, so after 5 bytes the gatherer cannot know the length yet
    // and has to keep them.
    QTest::newRow("split before the byte count")
        << QByteArrayList{write.left(5), write.mid(5)} << QByteArrayList{write} << QByteArray();
    QTest::newRow("two in one piece")
        << QByteArrayList{read + write} << QByteArrayList{read, write} << QByteArray();
    // The complete read is handed on at once, and the 9 bytes of the next request stay behind.
    QTest::newRow("one and a half")
        << QByteArrayList{read + write.left(9)} << QByteArrayList{read} << write.left(9);
    QByteArray corrupt = read;
    // One flipped bit in the last byte spoils the CRC, so a frame of the right length is still not
    // taken as whole.
    corrupt[7] = char(corrupt[7] ^ 1);
    QTest::newRow("bad CRC waits for the silence")
        << QByteArrayList{corrupt} << QByteArrayList{} << corrupt;
    // The length of this function cannot be told from its bytes, so even a correct frame waits
    // until the line falls silent.
    const QByteArray mei = sim::WithModbusCrc(hex("01 2B 0E 01 00"));
    QTest::newRow("function of no fixed length") << QByteArrayList{mei} << QByteArrayList{} << mei;
}

void TestSimDataPath::meterLineGathersFrames() {
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, frames);
    QFETCH(QByteArray, flushed);
    sim::RtuGatherer line;
    QByteArrayList got;
    for (const QByteArray& piece : pieces) {
        // Checked before the next piece is added, so the result of each piece but the last must be
        // empty.
        QVERIFY(got.isEmpty()); // nothing before the frame is whole
        got = line.add(piece);
    }
    QCOMPARE(got, frames);
    QCOMPARE(line.pending(), !flushed.isEmpty());
    // Flushing hands over the leftover bytes unchanged and empties the gatherer, as the next check
    // shows.
    QCOMPARE(line.flush(), flushed);
    QVERIFY(!line.pending());
}

// A 249-byte write arrives in two data frames; the meter sees one frame and keeps the values.
void TestSimDataPath::splitRequestReachesTheMeter() {
    SimHarness sim;
    const QByteArray field = AddressFieldFromSN(QStringLiteral("200000001"));
    QByteArray write = hex("01 10 0000 0078 F0");
    QByteArray values;
    // The values start at 0x100 and are all different, so a lost or shifted register would show
    // when they are read back.
    for (int i = 0; i < 120; ++i)
        values += sim::Word(quint16(0x100 + i));
    write = sim::WithModbusCrc(write + values);
    const QByteArray confirm1 = f(0xC1, '\x01' + field + '\x01');
    const QByteArray confirm2 = f(0xC1, '\x02' + field + '\x01');
    // The request number and address take 10 bytes of a body that a length byte limits to 255, so
    // all 249 cannot travel together. With 240 the body is 250. The sending is confirmed although
    // the meter has nothing whole yet.
    QCOMPARE(sim.ask(f(0x81, '\x01' + field + write.left(240)), 16), confirm1);
    const QByteArray ack = sim::WithModbusCrc(hex("01 10 0000 0078"));
    // The confirmation takes 16 bytes, the reply frame 16 more and its data 8. The reply carries
    // number 02, that of the frame which completed the request.
    QCOMPARE(sim.ask(f(0x81, '\x02' + field + write.mid(240)), 32 + int(ack.size())),
             confirm2 + f(0xC2, hex("02 11") + field + ack));
    const QByteArray read = sim::WithModbusCrc(hex("01 03 0000 0078"));
    QCOMPARE(sim.ask(f(0x81, '\x03' + field + read), 16), f(0xC1, '\x03' + field + '\x01'));
    // The reply has 3 + 240 + 2 = 245 bytes and comes in four fragments, each with 16 bytes around
    // its data.
    const QByteArrayList got = frames(sim.collect(4 * 16 + 245));
    QByteArray data;
    for (const QByteArray& fr : got)
        data += fr.mid(14, fr.size() - 16);
    QCOMPARE(data.toHex(' '), sim::WithModbusCrc(hex("01 03 F0") + values).toHex(' '));
}

QTEST_GUILESS_MAIN(TestSimDataPath)
#include "tst_simdatapath.moc"
