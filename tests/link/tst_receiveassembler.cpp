/*
 * Feeds byte streams to ReceiveAssembler in different cuts and checks which frames come out. The
 * assembler calls one function for each complete frame and another when the end marker is not
 * where the length byte puts it. Since the length decides where a frame ends, markers inside a
 * body must not matter, nor where the reads are cut. The last two tests also look at the counters
 * that carry an unfinished frame from one read to the next.
 */
#include "link/Frame.h"
#include "link/ReceiveAssembler.h"

#include <QTest>

using Reads = QList<QByteArray>;

namespace {
struct Collected {
    QList<QByteArray> frames;
    int lengthErrors = 0;
};

// Sends the reads through one assembler and collects the results. With keep set, the caller gets
// the assembler for inspection and has to delete it; it must not be fed again, because its
// callbacks refer to the local result.
Collected feedAll(const Reads& reads, ReceiveAssembler** keep = nullptr) {
    Collected got;
    auto* assembler = new ReceiveAssembler([&](QByteArrayView f) { got.frames << f.toByteArray(); },
                                           [&] { ++got.lengthErrors; });
    for (const QByteArray& read : reads)
        assembler->feed(read);
    if (keep)
        *keep = assembler;
    else
        delete assembler;
    return got;
}

QByteArray frameOf(int type, const QByteArray& body) {
    return BuildFrame(quint8(type), body).Msg;
}
} // namespace

class TestReceiveAssembler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void streams_data();
    void streams();
    void splitAtEveryOffset();
    void longestFrameByteByByte();
    void workedExampleState();
};

void TestReceiveAssembler::streams_data() {
    const QByteArray a = frameOf(0xCB, QByteArray::fromHex("01"));
    const QByteArray b = frameOf(0x4B, QByteArray::fromHex("41"));
    const QByteArray marker = frameOf(0xC2, QByteArray::fromHex("3E3C3E3C3E"));
    // The frame keeps its length and only the last byte differs, so the fault shows when the end
    // position is reached: one length error, no frame, and the next frame is still found.
    QByteArray badEnd = a;
    badEnd[badEnd.size() - 1] = 'x';
    QTest::addColumn<Reads>("reads");
    QTest::addColumn<Reads>("frames");
    QTest::addColumn<int>("lengthErrors");
    QTest::newRow("one frame") << Reads{a} << Reads{a} << 0;
    QTest::newRow("two in one read") << Reads{a + b} << Reads{a, b} << 0;
    QTest::newRow("markers inside the body") << Reads{marker} << Reads{marker} << 0;
    QTest::newRow("noise before") << Reads{QByteArray::fromHex("00FF3E41") + a} << Reads{a} << 0;
    QTest::newRow("noise between")
        << Reads{a + QByteArray::fromHex("3E3E00") + b} << Reads{a, b} << 0;
    QTest::newRow("noise read alone") << Reads{QByteArray::fromHex("11223E"), a} << Reads{a} << 0;
    QTest::newRow("wrong end marker then good frame") << Reads{badEnd + b} << Reads{b} << 1;
    QTest::newRow("wrong end marker in a later read")
        << Reads{badEnd.left(3), badEnd.mid(3), b} << Reads{b} << 1;
    // The second read completes one frame and already holds the 3C of the next. That one stays
    // unfinished, which is no error.
    QTest::newRow("worked example")
        << Reads{QByteArray::fromHex("3CCB"), QByteArray::fromHex("0100CA3E3C"),
                 QByteArray::fromHex("4B0141")}
        << Reads{QByteArray::fromHex("3CCB0100CA3E")} << 0;
}

void TestReceiveAssembler::streams() {
    QFETCH(Reads, reads);
    QFETCH(Reads, frames);
    QFETCH(int, lengthErrors);
    const Collected got = feedAll(reads);
    QCOMPARE(got.frames, frames);
    QCOMPARE(got.lengthErrors, lengthErrors);
}

// The stream has 18 + 16 = 34 bytes, which gives 33 cuts into two reads and 528 into three. The
// second frame's body consists of start markers, so a cut inside it must not start a new frame
// there.
void TestReceiveAssembler::splitAtEveryOffset() {
    const QByteArray a = frameOf(0xC2, QByteArray::fromHex("0511410000000000001234AABB"));
    const QByteArray b = frameOf(0xC1, QByteArray(11, '\x3C'));
    const QByteArray stream = a + b;
    for (int cut = 1; cut < stream.size(); ++cut) {
        const Collected got = feedAll({stream.left(cut), stream.mid(cut)});
        QCOMPARE(got.frames, (Reads{a, b}));
        for (int second = cut + 1; second < stream.size(); ++second) {
            const Collected three =
                feedAll({stream.left(cut), stream.mid(cut, second - cut), stream.mid(second)});
            QCOMPARE(three.frames, (Reads{a, b}));
        }
    }
}

// All 255 body bytes look like end markers, and the total of 260 does not fit in one byte, so the
// counters have to be wider than the length field.
void TestReceiveAssembler::longestFrameByteByByte() {
    const QByteArray longest = frameOf(0xC2, QByteArray(255, '\x3E'));
    QCOMPARE(longest.size(), 260);
    Reads reads;
    for (char c : longest)
        reads << QByteArray(1, c);
    ReceiveAssembler* assembler = nullptr;
    const Collected got = feedAll(reads, &assembler);
    QCOMPARE(got.frames, Reads{longest});
    QCOMPARE(assembler->cnt_eom, 260);
    QVERIFY(assembler->eom);
    delete assembler;
}

void TestReceiveAssembler::workedExampleState() {
    QList<QByteArray> frames;
    ReceiveAssembler assembler([&](QByteArrayView f) { frames << f.toByteArray(); }, [] {});
    assembler.feed(QByteArray::fromHex("3CCB"));
    QVERIFY(!assembler.eom);
    QCOMPARE(assembler.cnt_cur, 2);
    // -1 means that the length byte has not arrived; a 0 would be a valid length.
    QCOMPARE(assembler.tmpLen, -1);
    assembler.feed(QByteArray::fromHex("0100CA3E3C"));
    QCOMPARE(assembler.cnt_eom, 6);
    QCOMPARE(assembler.aMsg, QByteArray::fromHex("3CCB0100CA3E"));
    // A frame was completed in this read, but the trailing 3C has opened another, so the state
    // describes the new frame: one byte held, length unknown.
    QVERIFY(!assembler.eom);
    QCOMPARE(assembler.cnt_cur, 1);
    QCOMPARE(assembler.tmpLen, -1);
    assembler.feed(QByteArray::fromHex("4B"));
    QCOMPARE(assembler.tmpLen, -1);
    assembler.feed(QByteArray::fromHex("01"));
    QCOMPARE(assembler.tmpLen, 1);
    // The end marker has index length + 4 = 5 in the frame. Three bytes are already here, so it is
    // expected at index 2 of the next read, which is where 41 0A 3E has it.
    QCOMPARE(assembler.tmppos3E, 1 + 4 - 3);
    assembler.feed(QByteArray::fromHex("410A3E"));
    // The XOR of 4B, 01 and 41 is 0B, not 0A, and the frame is delivered all the same: the
    // assembler goes by length and end marker, not by the check byte.
    QCOMPARE(frames.last(), QByteArray::fromHex("3C4B01410A3E"));
}

QTEST_APPLESS_MAIN(TestReceiveAssembler)
#include "tst_receiveassembler.moc"
