#include "BootLoader.h"
#include "SimHarness.h"

#include <QFile>
#include <QTemporaryDir>

// The boot loader's packets, its state machine with the lone 0xCC, and the way in and out.
class TestSimBootLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void packets_data();
    void packets();
    void wholeUpdate();
    void throughTheCoordinator();
};

namespace {
// A SEND_DATA packet: size, checksum from 0x24, 0x24, the bytes.
QByteArray sendData(const QByteArray& bytes) {
    quint8 sum = 0x24;
    for (char c : bytes)
        sum = quint8(sum + quint8(c));
    return sim::Bytes({quint8(bytes.size() + 3), sum, 0x24}) + bytes;
}

// DOWNLOAD to 0x00001000 of `size` bytes.
QByteArray download(quint32 size) {
    const QByteArray args = hex("00001000") + sim::Long(size);
    quint8 sum = 0x21;
    for (char c : args)
        sum = quint8(sum + quint8(c));
    return sim::Bytes({0x0B, sum, 0x21}) + args;
}
} // namespace

void TestSimBootLoader::packets_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArray>("replies");
    QTest::newRow("ping") << QByteArrayList{hex("03 20 20")} << hex("00 CC");
    QTest::newRow("status at start") << QByteArrayList{hex("03 23 23")} << hex("00 CC 03 40 40");
    QTest::newRow("bad checksum") << QByteArrayList{hex("03 20 21")} << hex("00 33");
    QTest::newRow("worked download")
        << QByteArrayList{hex("0B 1C 21 00 00 10 00 00 00 03 E8"), hex("03 23 23")}
        << hex("00 CC 00 CC 03 40 40");
    QTest::newRow("unknown command")
        << QByteArrayList{hex("03 22 22 03 23 23")} << hex("00 CC 00 CC 03 41 41");
    QTest::newRow("data before download")
        << QByteArrayList{sendData(hex("01")), hex("03 23 23")} << hex("00 CC 00 CC 03 42 42");
    QTest::newRow("lone acknowledgement alone") << QByteArrayList{hex("CC")} << QByteArray();
    QTest::newRow("acknowledgement before a packet")
        << QByteArrayList{hex("CC 03 20 20")} << hex("00 CC");
    QTest::newRow("packet split over reads")
        << QByteArrayList{hex("03"), hex("23"), hex("23")} << hex("00 CC 03 40 40");
}

void TestSimBootLoader::packets() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArray, replies);
    sim::BootLoader loader;
    QByteArray got;
    for (const QByteArray& c : chunks) {
        const auto r = loader.feed(c);
        QCOMPARE(r.consumed, c.size());
        got += r.reply;
    }
    QCOMPARE(got.toHex(' '), replies.toHex(' '));
}

void TestSimBootLoader::wholeUpdate() {
    // A 41-byte image: two blocks of 20 and a last one of 1, each after the first with 0xCC.
    QByteArray image;
    for (int i = 0; i < 41; ++i)
        image.append(char(i * 7));
    sim::BootLoader loader;
    QCOMPARE(loader.feed(download(41)).reply, hex("00 CC"));
    QCOMPARE(loader.feed(sendData(image.left(20))).reply, hex("00 CC"));
    QCOMPARE(loader.feed(hex("CC") + sendData(image.mid(20, 20))).reply, hex("00 CC"));
    const QByteArray last = hex("CC") + sendData(image.mid(40));
    QCOMPARE(last.size(), 5);
    const auto done = loader.feed(last);
    QVERIFY(done.imageComplete);
    QCOMPARE(loader.feed(hex("03 23 23")).reply, hex("00 CC 03 40 40"));
    QCOMPARE(loader.image(), image);
    const auto reset = loader.feed(hex("CC 03 25 25 3C 03"));
    QVERIFY(reset.reset);
    QCOMPARE(reset.reply, hex("00 CC"));
    QCOMPARE(reset.consumed, 4); // the rest is framed again
}

void TestSimBootLoader::throughTheCoordinator() {
    QTemporaryDir dir;
    sim::SimSettings settings = SimHarness::zeroDelay();
    settings.firmwareOut = dir.filePath(QStringLiteral("image.bin"));
    SimHarness sim(settings);
    const QByteArray image = hex("0102030405");
    // The request and the first packet in one read: the packet already belongs to the boot loader.
    QCOMPARE(sim.ask(hex("3C 1C 02 A5 5A E1 3E") + download(5), 8),
             hexFrame(0x5C, "00") + hex("00 CC"));
    QVERIFY(sim.network.inBootLoader());
    QCOMPARE(sim.ask(sendData(image), 2), hex("00 CC"));
    QFile written(settings.firmwareOut);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), image);
    // RESET restarts the modem into its firmware, which reports the reason and takes frames again.
    QCOMPARE(sim.ask(hex("CC 03 25 25") + hexFrame(0x03, ""), 2 + 6 + 7),
             hex("00 CC") + hexFrame(0x4D, "82") + hexFrame(0x43, "1B50"));
    QVERIFY(!sim.network.inBootLoader());
}

QTEST_GUILESS_MAIN(TestSimBootLoader)
#include "tst_simbootloader.moc"
