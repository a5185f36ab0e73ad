/*
 * Checks how received 0xC2 frames turn into messages for the TCP queue. In the fragment byte the
 * high digit is the number of fragments and the low digit the position, so 0x32 is the second of
 * three. Unfinished messages wait in arr_Msg, separately for each sender, and a finished one
 * enters ToTcpQueue as a single piece. The tests watch both containers together with the log and
 * the row markers.
 */
#include "DecoderFixture.h"

#include <QTest>

namespace {
QByteArray dataFrame(int fragment, const QByteArray& field, const QByteArray& data,
                     int handle = 5) {
    return frameOf(0xC2,
                   QByteArray(1, char(handle)) + QByteArray(1, char(fragment)) + field + data);
}
const QByteArray kAlias = hex("410000000000001234");
const QByteArray kSerial("SN0000042");
const QString kAliasText = QStringLiteral("0x 00 00 00 00 00 00 12 34");

// Takes the messages out while listing them, so a later check of the queue sees only what arrived
// afterwards.
QList<QByteArray> queued(LinkState& link) {
    QList<QByteArray> all;
    while (!link.ToTcpQueue.isEmpty())
        all << link.ToTcpQueue.take().Msg;
    return all;
}
} // namespace

class TestRouterData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void singleByAlias();
    void threeFragments();
    void fragmentsWithoutFirstDropped();
    void twoMessagesFromOneSender();
    void lastFragmentForwardedDespiteBadEnd();
    void shortMessage();
    void overflowDropsElement();
    void memoryStaysFlat();
};

// The 0x70 marker moves to the row of the latest sender: A gets it and B, which held it, drops to
// 0.
void TestRouterData::singleByAlias() {
    DecoderFixture f;
    f.setRows({{"A", "", {}, kAliasText, "", 0, 0}, {"B", "", {}, "", "", 0, 0x70}});
    f.decode(frameOf(0xC2, hex("0511410000000000001234AABB")));
    QCOMPARE(queued(f.link), QList<QByteArray>{hex("AABB")});
    QCOMPARE(f.markers(), (QList<int>{0x70, 0}));
    QCOMPARE(f.lines(),
             QStringList{"DATA REС: Dest = " + kAliasText + " Handle = 05 fid = 11 Data :  AA BB"});
    QVERIFY(f.lines().first().contains(QChar(0x0421))); // the Cyrillic Es
}

void TestRouterData::threeFragments() {
    DecoderFixture f;
    f.setRows({{"SN0000042", "", {}, "", "", 0, 0}, {"SN0000042", "", {}, "", "", 0, 0}});
    f.decode(dataFrame(0x31, kSerial, "one,"));
    f.decode(dataFrame(0x32, kSerial, "two,"));
    // Nothing may leave before the last fragment, or the TCP side would get a torn message.
    QVERIFY(f.link.ToTcpQueue.isEmpty());
    f.decode(dataFrame(0x33, kSerial, "three"));
    QCOMPARE(queued(f.link), QList<QByteArray>{"one,two,three"});
    QCOMPARE(f.markers(), (QList<int>{0, 0x70})); // the later of two matching rows
    QCOMPARE(f.lines().size(), 3);
    QVERIFY(f.lines().last().endsWith(HexDump("one,two,three")));
    QVERIFY(f.arr_Msg.empty());
}

// Without fragment 0x31 there is no element to append to, and the later pieces disappear without a
// log line.
void TestRouterData::fragmentsWithoutFirstDropped() {
    DecoderFixture f;
    f.decode(dataFrame(0x32, kSerial, "two") + dataFrame(0x33, kSerial, "three"));
    QVERIFY(f.lines().isEmpty());
    QVERIFY(f.link.ToTcpQueue.isEmpty());
}

// Two senders interleave, and one of them finishes a message and starts the next while the other
// is still open. The queue follows the order of completion: "xy" was begun second but comes out
// last.
void TestRouterData::twoMessagesFromOneSender() {
    DecoderFixture f;
    f.decode(dataFrame(0x21, kSerial, "a") + dataFrame(0x21, kAlias, "x") +
             dataFrame(0x22, kSerial, "b"));
    f.decode(dataFrame(0x21, kSerial, "c") + dataFrame(0x22, kSerial, "d") +
             dataFrame(0x22, kAlias, "y"));
    QCOMPARE(queued(f.link), (QList<QByteArray>{"ab", "cd", "xy"}));
}

void TestRouterData::lastFragmentForwardedDespiteBadEnd() {
    DecoderFixture f;
    f.decode(dataFrame(0x21, kSerial, "a") + badEnd(dataFrame(0x22, kSerial, "b")));
    QCOMPARE(queued(f.link), QList<QByteArray>{"ab"});
    QCOMPARE(f.lines().last(), QStringLiteral("parsing error1"));
    // A single message without its end marker is not forwarded.
    f.decode(badEnd(dataFrame(0x11, kSerial, "z")));
    // The queue was emptied by queued() above, so this looks at the single message alone.
    QVERIFY(f.link.ToTcpQueue.isEmpty());
}

// The body has five bytes and breaks off after three of the nine address bytes. The frame behind
// it in the same read must still be decoded.
void TestRouterData::shortMessage() {
    DecoderFixture f;
    f.setRows({{"A", "", {}, "", "", 0, 0x70}});
    f.decode(frameOf(0xC2, hex("0511410000")) + frameOf(0x4D, hex("00")));
    QCOMPARE(f.lines(), (QStringList{"parsing error1", "Device_Start: включение"}));
    QVERIFY(f.link.ToTcpQueue.isEmpty());
    QCOMPARE(f.markers(), QList<int>{0});
}

void TestRouterData::overflowDropsElement() {
    DecoderFixture f;
    const QByteArray chunk(240, 'd');
    f.decode(dataFrame(0xF1, kSerial, chunk));
    // With a limit of 131072 bytes, 131072 / 240 gives 546, plus 1 is 547. Together with the first
    // fragment that makes 548 * 240 = 131520 bytes, just over the limit.
    const int fragments = kAMsgBufSize / chunk.size() + 1;
    for (int i = 0; i < fragments; ++i)
        f.decode(dataFrame(0xF2, kSerial, chunk));
    QVERIFY(f.arr_Msg.empty());
    QVERIFY(f.link.ToTcpQueue.isEmpty());
    // Exactly one report: pieces that arrive after the drop have no first fragment any more and
    // are ignored silently.
    QVERIFY(f.lines().filter(QStringLiteral("131072")).size() == 1);
}

void TestRouterData::memoryStaysFlat() {
    DecoderFixture f;
    f.decoder.context().logLines = false;
    // Fifty sender names take turns, each sending 100 complete messages, so a leftover element
    // would show at once.
    for (int i = 0; i < 5000; ++i) {
        const QByteArray sender =
            QByteArray("R") + QByteArray::number(i % 50).rightJustified(8, '0');
        f.decode(dataFrame(0x21, sender, "first") + dataFrame(0x22, sender, "second"));
        f.link.ToTcpQueue.clear();
        QVERIFY(f.arr_Msg.empty());
    }
    // First fragments that never finish stay bounded too.
    for (int i = 0; i < 5000; ++i)
        f.decode(dataFrame(0x31, QByteArray::number(i).rightJustified(9, '0'), "x"));
    // 5000 different senders each opened a message, and at most 1024 of them may still be held.
    QVERIFY(f.arr_Msg.size() <= 1024);
}

QTEST_GUILESS_MAIN(TestRouterData)
#include "tst_routerdata.moc"
