/*
 * Talks to the simulated coordinator in raw frames and compares its answers byte for byte. Most
 * commands are covered by a table of conversations, each run on a fresh network so that written
 * settings cannot leak into the next row. The longer tests follow state across requests: a paged
 * address table, a restart with the routers joining again, an exclusion, and a flood of noise. A
 * frame is 3C, type, length, body, check byte and 3E, so it is 5 bytes longer than its body.
 * Ordinary answers carry the request type plus 0x40, while 0x4B reports a request that was refused
 * as a whole.
 */
#include "SimHarness.h"

#include "link/ModemAddress.h"

// Every command of the catalogue answered with its body, and settings written then read back.
class TestSimCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void conversation_data();
    void conversation();
    void addressTablePaged();
    void restartClearsAndFormingJoinsParentsFirst();
    void excludedRouterLeavesTable();
    void garbageNeverHurts();
};

namespace {
// Gives the 9-byte address field that requests and answers carry for a serial number.
QByteArray sn(const char* text) {
    return AddressFieldFromSN(QString::fromLatin1(text));
}
// Takes raw bytes where hexFrame takes hex text, because address fields are joined to single bytes
// before framing.
QByteArray f(quint8 type, const QByteArray& body) {
    return BuildFrame(type, body).Msg;
}
const QByteArray kCoord = sn("100000000");
const QByteArray kR1 = sn("200000001");
const QByteArray kR5 = sn("200000005");
} // namespace

void TestSimCommands::conversation_data() {
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QByteArray>("answers");
    // A braced list has no type for the stream operator of a test row to deduce. As a parameter of
    // this lambda it becomes a QByteArrayList.
    const auto row = [](const char* name, QByteArrayList requests, QByteArray answers) {
        QTest::newRow(name) << requests << answers;
    };
    row("apply", {hexFrame(0x01, "")}, hexFrame(0x41, "00"));
    row("interface read", {hexFrame(0x02, "")}, hexFrame(0x42, "080101010A"));
    // An empty body reads a setting and a full one writes it under the same type. The write is
    // confirmed by an empty body, so only the second read shows that the value was kept. Its
    // confirmation is spelled out in hex to check BuildFrame too: 42 xor 00 gives the check byte
    // 42.
    row("interface written, read back", {hexFrame(0x02, "2001020105"), hexFrame(0x02, "")},
        hex("3C 42 00 42 3E") + hexFrame(0x42, "2001020105"));
    row("PAN ID written, read back",
        {hexFrame(0x03, ""), hexFrame(0x03, "ABCD"), hexFrame(0x03, "")},
        hexFrame(0x43, "1B50") + hexFrame(0x43, "") + hexFrame(0x43, "ABCD"));
    // The value is a bit mask with one bit for each channel: 07FFF800 has bits 11 to 26 set, and
    // 00000800 leaves only channel 11.
    row("channel list written, read back",
        {hexFrame(0x04, ""), hexFrame(0x04, "00000800"), hexFrame(0x04, "")},
        hexFrame(0x44, "07FFF800") + hexFrame(0x44, "") + hexFrame(0x44, "00000800"));
    row("device type", {hexFrame(0x08, "")}, hexFrame(0x48, "00"));
    row("MAC", {hexFrame(0x09, "")}, hexFrame(0x49, "00124B0000000001"));
    row("serial number", {hexFrame(0x0A, "")}, f(0x4A, kCoord));
    row("firmware", {hexFrame(0x0F, "")}, hexFrame(0x4F, "01020304"));
    row("identifier", {hexFrame(0x10, "")}, hexFrame(0x50, "010A0100000301"));
    row("channel", {hexFrame(0x11, "")}, hexFrame(0x51, "0F"));
    row("network address", {hexFrame(0x12, "")}, hexFrame(0x52, "0000"));
    // The coordinator sits at address 0000 with nothing above it, so its parent addresses read as
    // all ones.
    row("parent network address", {hexFrame(0x13, "")}, hexFrame(0x53, "FFFF"));
    row("extended PAN ID", {hexFrame(0x14, "")}, hexFrame(0x54, "00124B0000000001"));
    row("parent MAC", {hexFrame(0x15, "")}, hexFrame(0x55, "FFFFFFFFFFFFFFFF"));
    row("network status", {hexFrame(0x16, "")}, hexFrame(0x56, "09"));
    row("neighbour count", {hexFrame(0x17, "")}, hexFrame(0x57, "04"));
    row("blocked networks", {hexFrame(0x18, "")}, hexFrame(0x58, "011234"));
    // A command that can only be read must not ignore extra bytes: a body makes the request
    // malformed.
    row("a read with a body is malformed", {hexFrame(0x08, "00")}, hexFrame(0x4B, "00"));
    row("process status", {hex("3C 19 02 5A A5 E4 3E")}, hexFrame(0x59, "00"));
    // The guard bytes count in their order, 5A A5. The boot loader command takes the opposite
    // order, so the guard of one is refused by the other.
    row("process status, wrong guard", {hexFrame(0x19, "A55A")}, hex("3C 4B 01 00 4A 3E"));
    // The status body is a count followed by two bytes for each process, the command and its
    // state: 01 8C01 is one process, the bridge.
    row("process status in bridge mode", {f(0x8C, kCoord + kR1), hexFrame(0x19, "5AA5")},
        hexFrame(0xCC, "01") + hexFrame(0x59, "01 8C01"));
    // After this restart the modem waits for network forming, which shows as a process under 8B
    // although no such command was sent.
    row("process status awaiting network forming",
        {f(0x8D, kCoord + '\x02'), hexFrame(0x19, "5AA5")},
        hexFrame(0xCD, "01") + hexFrame(0x4D, "01") + hexFrame(0x59, "01 8B00"));
    row("indicators off, read back",
        {hexFrame(0x1A, ""), hex("3C 1A 01 00 1B 3E"), hexFrame(0x1A, "")},
        hexFrame(0x5A, "01") + hexFrame(0x5A, "") + hexFrame(0x5A, "00"));
    // Unlike the settings above, a name is confirmed by a status byte: 00 for stored, 01 for a
    // wrong size.
    row("name written, read back",
        {hexFrame(0x1B, ""), hexFrame(0x1B, "1122334455667788"), hexFrame(0x1B, "")},
        hexFrame(0x5B, "0000000000000001") + hexFrame(0x5B, "00") +
            hexFrame(0x5B, "1122334455667788"));
    row("name of a wrong size", {hexFrame(0x1B, "11")}, hexFrame(0x5B, "01"));
    row("boot loader, wrong guard", {hexFrame(0x1C, "5AA5")}, hexFrame(0x5C, "01"));
    // The single character '\0' appends one zero byte. The string "\0" would append nothing and
    // turn this write into another read.
    row("RS-485 mode written, read back",
        {f(0x1D, kCoord), f(0x1D, kCoord + '\0'), f(0x1D, kCoord)},
        f(0x5D, kCoord + '\x01') + f(0x5D, kCoord) + f(0x5D, kCoord + '\0'));
    row("RS-485 mode of another modem", {f(0x1D, kR1)}, hexFrame(0x4B, "10"));
    row("address table deleted", {hex("3C 85 01 01 85 3E"), hexFrame(0x85, "")},
        hex("3C C5 00 C5 3E") + hexFrame(0xC5, "0000"));
    // The answer depends on the state of the network: the same body 00 gets 04 in the restart test
    // below.
    row("network start when formed", {hex("3C 8B 01 00 8A 3E"), hexFrame(0x8B, "01")},
        hexFrame(0xCB, "01") + hexFrame(0xCB, "08"));
    row("unknown command", {hexFrame(0x47, ""), hexFrame(0x0B, "")},
        hexFrame(0x4B, "40") + hexFrame(0x4B, "40"));
    row("bad check byte", {hex("3C 03 00 00 3E")}, hexFrame(0x4B, "00"));
    // The first byte is the sender's number for the request. It comes back in both answers, 01 for
    // started and 02 for found.
    row("search found", {hexFrame(0x86, "07 00124B0000000103")},
        hexFrame(0xC6, "0701") + hexFrame(0xC6, "0702"));
    // Both requests arrive in one read, so the second is handled before the event loop delivers
    // the first result. It is refused with 20, and the first search still finishes.
    row("second search while one runs",
        {hexFrame(0x86, "07 00124B0000000103") + hexFrame(0x86, "08 00124B0000000104")},
        hexFrame(0xC6, "0701") + hexFrame(0xC6, "0820") + hexFrame(0xC6, "0702"));
    // Four requests in one read. Both processes are listed while they run, a second exclusion gets
    // 22, and the two results come after all the immediate answers.
    row("collection and exclusion show as processes",
        {f(0x88, '\x05' + kR5) + f(0x8A, '\x06' + kR1) + hexFrame(0x19, "5AA5") +
         f(0x8A, '\x07' + kR1)},
        f(0xC8, '\x05' + kR5 + '\x01') + f(0xCA, '\x06' + kR1 + '\x01') +
            hexFrame(0x59, "02 8801 8A01") + f(0xCA, '\x07' + kR1 + '\x22') +
            f(0xC8, '\x05' + kR5 + '\x02') + f(0xCA, '\x06' + kR1 + '\x02'));
    row("search not found", {hexFrame(0x86, "08 00124B00000001FF")},
        hexFrame(0xC6, "0801") + hexFrame(0xC6, "0808"));
    row("neighbours before any collection", {hexFrame(0x89, "")},
        hexFrame(0xC9, "0000000000000000000000"));
    // After the collector's address and two bytes come records of 13 bytes: address field, network
    // address and two more bytes. The second of those two bytes matches the number of records, 2
    // here and 4 in the next row.
    row("router collects, list read", {f(0x88, '\x05' + kR5), hexFrame(0x89, "")},
        f(0xC8, '\x05' + kR5 + '\x01') + f(0xC8, '\x05' + kR5 + '\x02') +
            f(0xC9,
              kR5 + hex("00 02") + kR1 + hex("1001 BE 10") + sn("200000006") + hex("2002 5A 03")));
    row("coordinator collects, list read", {f(0x88, '\x06' + kCoord), hexFrame(0x89, "")},
        f(0xC8, '\x06' + kCoord + '\x01') + f(0xC8, '\x06' + kCoord + '\x02') +
            f(0xC9, kCoord + hex("04 04") + kR1 + hex("1001 DC 11") + sn("200000002") +
                        hex("1002 CD 11") + sn("200000003") + hex("1003 B4 11") + sn("200000004") +
                        hex("1004 96 11")));
    // An unknown router is refused at once, so no second answer follows.
    row("collect an unknown router", {f(0x88, '\x07' + sn("999"))},
        f(0xC8, '\x07' + sn("999") + '\x80'));
    // Naming the coordinator itself as the target ends the bridge. The first address must be the
    // coordinator's, or the answer is 04.
    row("bridge on, off, refused",
        {f(0x8C, kCoord + kR1), f(0x8C, kCoord + kCoord), f(0x8C, kR1 + kR5),
         f(0x8C, kCoord + sn("999"))},
        hexFrame(0xCC, "01") + hexFrame(0xCC, "02") + hexFrame(0xCC, "04") + hexFrame(0xCC, "80"));
    // The settings follow as type, length and value: 03 02 ABCD is a PAN ID, 04 04 00000800 a
    // channel list.
    row("router configured", {f(0x84, '\x0A' + kR1 + hex("0302ABCD 0404 00000800"))},
        f(0xC4, '\x0A' + kR1 + '\x01') + f(0xC4, '\x0A' + kR1 + '\x02'));
    // The first body claims 3 bytes for a 2-byte PAN ID and the second holds no setting at all.
    // Both get 81 and nothing is started.
    row("router configuration malformed",
        {f(0x84, '\x0B' + kR1 + hex("0303ABCDEF")), f(0x84, '\x0C' + kR1)},
        f(0xC4, '\x0B' + kR1 + '\x81') + f(0xC4, '\x0C' + kR1 + '\x81'));
    row("restart keeping the network", {f(0x8D, kCoord + '\x01'), hexFrame(0x16, "")},
        hexFrame(0xCD, "01") + hexFrame(0x4D, "01") + hexFrame(0x56, "09"));
    // One request has a mode that is not accepted, the other addresses a router instead of the
    // coordinator.
    row("restart refused", {f(0x8D, kCoord + '\x03'), f(0x8D, kR1 + '\x01')},
        hexFrame(0xCD, "02") + hexFrame(0xCD, "02"));
}

void TestSimCommands::conversation() {
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArray, answers);
    SimHarness sim;
    for (const QByteArray& r : requests) {
        sim.network.receive(r);
        QCoreApplication::processEvents(); // let the asynchronous results of this request out
    }
    QCOMPARE(sim.collect(int(answers.size())).toHex(' '), answers.toHex(' '));
    // One more round of events, so that an answer too many would show up in the buffer checked
    // next.
    QCoreApplication::processEvents();
    QCOMPARE(sim.out.toHex(' '), QByteArray());
}

void TestSimCommands::addressTablePaged() {
    sim::SimSettings settings = SimHarness::zeroDelay();
    settings.tableRows = 4;
    SimHarness sim(settings);
    // Two frames of 5 bytes around the body, a 2-byte total in each, and six rows of 32 bytes: 206
    // bytes.
    const QByteArray got = sim.ask(hexFrame(0x85, ""), 2 * 5 + 2 * 2 + 6 * 32);
    // Two answers: rows 1 to 4, then 5 and 6, each with the total 6.
    const QList<int> lengths{2 + 4 * 32, 2 + 2 * 32};
    int at = 0;
    int rowNumber = 1;
    for (int length : lengths) {
        QCOMPARE(quint8(got[at + 1]), quint8(0xC5));
        // The body length 130 does not fit a signed char, so the byte is made unsigned before it
        // is compared.
        QCOMPARE(int(quint8(got[at + 2])), length);
        QCOMPARE(got.mid(at + 3, 2), hex("0006"));
        // The row number runs on from the first frame into the second; it does not start again at
        // 1.
        for (int r = 0; r < (length - 2) / 32; ++r, ++rowNumber) {
            const QByteArray record = got.mid(at + 5 + r * 32, 32);
            QCOMPARE(record.left(2), sim::Word(quint16(rowNumber)));
            QCOMPARE(record.mid(2, 9), sn(qPrintable(QStringLiteral("20000000%1").arg(rowNumber))));
        }
        at += length + 5;
    }
    // The end of the last record lies 2 bytes before the end of the stream, so its byte 27 is at
    // 206 - 2 - 32 + 27 = 199. There stand its own address and its parent's.
    QCOMPARE(got.mid(at - 5 - 32 + 27 + 3, 4),
             hex("2002 1002")); // the last router hangs under 1002
}

void TestSimCommands::restartClearsAndFormingJoinsParentsFirst() {
    SimHarness sim;
    QCOMPARE(sim.ask(f(0x8D, kCoord + '\x02'), 12), hexFrame(0xCD, "01") + hexFrame(0x4D, "01"));
    QVERIFY(!sim.network.formed());
    const QByteArray data = f(0x81, '\x01' + kR1 + hex("0103000000010A84"));
    QCOMPARE(sim.ask(data, 6), hexFrame(0x4B, "41")); // the command cannot run now
    QCOMPARE(sim.ask(hexFrame(0x16, ""), 6), hexFrame(0x56, "00"));
    // Forming starts only on this request; until then the network status stays 00.
    QCOMPARE(sim.ask(hexFrame(0x8B, "00"), 6), hexFrame(0xCB, "04"));
    QList<quint16> joined;
    for (int i = 0; i < 6; ++i) {
        // The body has 29 bytes (1D), with the router's address at 25 and its parent's at 27, both
        // counted after the 3 bytes of the frame header.
        const QByteArray c3 = sim.collect(5 + 29);
        QCOMPARE(c3.left(3), hex("3C C3 1D"));
        const quint16 parent = sim::ReadWord(c3, 3 + 27);
        QVERIFY2(parent == 0x0000 || joined.contains(parent), "a router joined before its parent");
        // Added only after the check, so a router naming itself as its parent would fail.
        joined.append(sim::ReadWord(c3, 3 + 25));
    }
    QVERIFY(sim.network.formed());
    QCOMPARE(sim.ask(hexFrame(0x16, ""), 6), hexFrame(0x56, "09"));
}

void TestSimCommands::excludedRouterLeavesTable() {
    SimHarness sim;
    const QByteArray r3 = sn("200000003");
    // An answer is 16 bytes: 5 for the frame, the request number, the 9-byte address and a status.
    QCOMPARE(sim.ask(f(0x8A, '\x09' + r3), 2 * 16),
             f(0xCA, '\x09' + r3 + '\x01') + f(0xCA, '\x09' + r3 + '\x02'));
    // Router 200000003 goes by index 2, counted from 0.
    QVERIFY(!sim.network.addressTable().contains(2));
    // Once excluded, the router is unknown: a single 80 and no process.
    QCOMPARE(sim.ask(f(0x8A, '\x0A' + r3), 16), f(0xCA, '\x0A' + r3 + '\x80'));
}

// Random frames of every type with bodies of every size, and plain noise, in random chunks: the
// simulator must neither crash nor read past what it was given (the sanitizers watch), and it
// still answers a good request afterwards.
void TestSimCommands::garbageNeverHurts() {
    // A fixed seed gives the same stream on each run, so a failure can be repeated.
    QRandomGenerator random(42);
    SimHarness sim;
    // 1C is left out, because entering the boot loader would end the frame handling under test. 47
    // stands in for the unknown commands.
    const QByteArray types = hex("01 02 03 04 08 09 0A 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1D "
                                 "81 84 85 86 88 89 8A 8B 8C 8D 47");
    QByteArray stream;
    for (int i = 0; i < 3000; ++i) {
        QByteArray body(int(random.bounded(0, 40)), Qt::Uninitialized);
        for (char& c : body)
            c = char(random.bounded(0, 256));
        // A random address would hardly ever match, and most requests would stop at the address
        // check. One body in four gets a real router behind its first byte, so the deeper code
        // runs too.
        if (random.bounded(0, 4) == 0 && body.size() >= 10)
            body.replace(
                1, 9, AddressFieldFromSN(QStringLiteral("20000000%1").arg(random.bounded(1, 7))));
        stream += random.bounded(0, 10) == 0
                      ? body
                      : f(quint8(types[random.bounded(0, int(types.size()))]), body);
    }
    for (qsizetype at = 0; at < stream.size();) {
        // Chunks of 1 to 299 bytes cut frames anywhere and also join several in one read.
        const qsizetype n = random.bounded(1, 300);
        sim.network.receive(QByteArrayView(stream).sliced(at, std::min(n, stream.size() - at)));
        at += n;
    }
    QTest::qWait(1);
    QVERIFY(!sim.network.inBootLoader()); // no random body matched the boot loader's guard
    sim.out.clear();
    // A length byte allows frames of up to 255 + 5 = 260 bytes, so 300 zeros are enough to finish
    // a half-read one.
    sim.network.receive(QByteArray(300, '\0')); // completes and drops whatever was left half-read
    sim.network.receive(hex("3C 0A 00 0A 3E"));
    // Only the end is compared, since the leftovers may have drawn answers of their own.
    QVERIFY(QTest::qWaitFor([&] { return sim.out.endsWith(f(0x4A, kCoord)); }, 5000));
}

QTEST_GUILESS_MAIN(TestSimCommands)
#include "tst_simcommands.moc"
