/*
 * Pushes raw byte streams through the frame assembler and compares the frames that come out,
 * written as hex text. One test runs a table of clean, noisy and damaged streams, and the other
 * cuts one stream in two at each possible place.
 */
#include "FrameAssembler.h"

#include "link/Frame.h"

#include <QTest>

// The simulator's receive side, fed the byte-stream cases every assembler must survive.
class TestSimFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void streams_data();
    void streams();
    void splitAtEveryOffset();
};

namespace {
// Appends the chunk and then calls next() until it is empty, since one chunk may complete several
// frames. A frame with a wrong check is still listed, marked " !check".
QStringList feed(sim::FrameAssembler& a, QByteArrayView chunk) {
    a.append(chunk);
    QStringList got;
    while (auto f = a.next())
        got << QString::fromLatin1(f->bytes.toHex(' ').toUpper()) + (f->checkOk ? "" : " !check");
    return got;
}
} // namespace

void TestSimFrames::streams_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("frames");
    QTest::newRow("one") << QByteArray::fromHex("3C8B01008A3E") << QStringList{"3C 8B 01 00 8A 3E"};
    QTest::newRow("two in one chunk") << QByteArray::fromHex("3C8B01008A3E3C0300033E")
                                      << QStringList{"3C 8B 01 00 8A 3E", "3C 03 00 03 3E"};
    QTest::newRow("noise first") << QByteArray::fromHex("00FF3E113C0300033E")
                                 << QStringList{"3C 03 00 03 3E"};
    // The length byte 01 makes the first 3E body, so the frame ends at the second. The check is 1A
    // ^ 01 ^ 3E = 25.
    QTest::newRow("end marker inside body")
        << QByteArray::fromHex("3C1A013E253E") << QStringList{"3C 1A 01 3E 25 3E"};
    QTest::newRow("bad check, then good")
        << QByteArray::fromHex("3C8B0100003E3C0300033E")
        << QStringList{"3C 8B 01 00 00 3E !check", "3C 03 00 03 3E"};
    // A broken frame hides a good one that starts inside it.
    QTest::newRow("missing end marker")
        << QByteArray::fromHex("3C81053C0300033E0000") << QStringList{"3C 03 00 03 3E"};
    QTest::newRow("incomplete") << QByteArray::fromHex("3C8B0100") << QStringList{};
}

void TestSimFrames::streams() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, frames);
    sim::FrameAssembler a;
    QCOMPARE(feed(a, bytes), frames);
}

void TestSimFrames::splitAtEveryOffset() {
    // A body of forty 3E bytes would trip an assembler that looks for the end marker instead of
    // counting. The stream has 45 + 5 = 50 bytes, so the cuts run from 0 to 50, with an empty
    // chunk at either end.
    const QByteArray stream =
        BuildFrame(0x81, QByteArray(40, '\x3E')).Msg + QByteArray::fromHex("3C0300033E");
    for (int cut = 0; cut <= stream.size(); ++cut) {
        sim::FrameAssembler a;
        QStringList got = feed(a, QByteArrayView(stream).first(cut));
        got += feed(a, QByteArrayView(stream).sliced(cut));
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[1], QStringLiteral("3C 03 00 03 3E"));
    }
}

QTEST_GUILESS_MAIN(TestSimFrames)
#include "tst_simframes.moc"
