/*
 * Checks the framing rules shared by the message kinds: finding a start marker, recognising the
 * type, carrying state from one call to the next, and recovering from frames that are damaged or
 * cut short. The tests pass raw bytes to DecoderFixture and read the log, the fields, the
 * indicators and the TCP queue. A check byte error is logged but the message still takes effect,
 * whereas a failed layout or end marker gives "parsing error1" and drops the effects that wait for
 * the end.
 */
#include "DecoderFixture.h"
#include "inbound/MessageCatalogue.h"

#include <QTest>

class TestDecoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void catalogueCoversEveryKind();
    void dataThenStateErrorInOneCall();
    void callEndingOnStartMarker();
    void callEndingOnTypeByte();
    void unknownTypeSkippedSilently();
    void crcErrorStillApplied();
    void parsingErrorKeepsAlwaysFlagsAndDecodeTimeEffects();
    void layoutPastTheBytesGiven_data();
    void layoutPastTheBytesGiven();
    void positionOnEndMarker();
};

void TestDecoder::catalogueCoversEveryKind() {
    // Relies on the message states running without a gap from cDATA_REC to the end of the
    // enumeration. A state added there without a catalogue entry fails with its number as the
    // message.
    for (int s = int(TState::cDATA_REC); s < kTStateCount; ++s) {
        const MessageKind* kind = FindKindByState(TState(s));
        QVERIFY2(kind, qPrintable(QString::number(s)));
        // Compares pointers, so two entries sharing one type byte fail here: the lookup by type
        // would return the same entry for both.
        QCOMPARE(FindKindByType(kind->type), kind);
    }
    for (int unknown : {0x40, 0x45, 0x4C, 0x4E, 0x5E, 0xC0, 0xC7, 0xCE})
        QVERIFY(!FindKindByType(quint8(unknown)));
}

void TestDecoder::dataThenStateErrorInOneCall() {
    DecoderFixture f;
    f.decode(frameOf(0xC2, hex("0111") + QByteArray("123456789") + hex("AA")) +
             hex("3C4B01400A3E"));
    QCOMPARE(f.lines(), (QStringList{"DATA REС: Dest = 123456789 Handle = 01 fid = 11 Data :  AA",
                                     "State_Error: неизвестная команда"}));
    // The data message is queued for TCP, the state error is not. Its code 40 is logged without
    // setting CommandRejected, which code 41 does in the next test.
    QCOMPARE(f.link.ToTcpQueue.count(), 1);
    QVERIFY(!f.fields.CommandRejected);
}

void TestDecoder::callEndingOnStartMarker() {
    DecoderFixture f;
    f.decode(hex("3C"));
    QCOMPARE(f.fields.DecoderState, TState::cType);
    // The start marker came with the previous call. The check byte is the normal one, 4B xor 01
    // xor 41 = 0B, because type, L and body arrive together.
    f.decode(hex("4B01410B3E"));
    QVERIFY(f.fields.CommandRejected);
    QCOMPARE(f.lines(), QStringList{"State_Error: команда не может быть выполнена"});
    QCOMPARE(f.indicators.text("lSError"), QStringLiteral("команда не может быть выполнена"));
    QCOMPARE(f.fields.DecoderState, TState::cStart);
}

void TestDecoder::callEndingOnTypeByte() {
    DecoderFixture f;
    f.decode(hex("3C4B"));
    QCOMPARE(f.fields.DecoderState, TState::cSTATE_ERROR);
    // The check byte now covers from this call's first byte: 01 41 -> 40.
    f.decode(hex("0141403E"));
    QCOMPARE(f.lines(), QStringList{"State_Error: команда не может быть выполнена"});
}

void TestDecoder::unknownTypeSkippedSilently() {
    DecoderFixture f;
    // Type 47 is unknown, and the two 3C bytes are false starts directly before a real frame,
    // which must still be found.
    f.decode(hex("3C47023C3C") + frameOf(0x4D, hex("00")));
    QCOMPARE(f.lines(), QStringList{"Device_Start: включение"});
}

void TestDecoder::crcErrorStillApplied() {
    DecoderFixture f;
    f.decode(badCheck(frameOf(0x4D, hex("20"))));
    QCOMPARE(f.lines(),
             (QStringList{"crc error", "Device_Start: перезапуск при нажатии кнопки управления"}));
    QCOMPARE(f.indicators.text("lStatus"),
             QStringLiteral("перезапуск при нажатии кнопки управления"));
}

// Three broken frames run through one fixture, so the log collects three errors. Flags and plain
// fields written during reading survive the bad end marker; indicator texts, which wait for it,
// keep their start text.
void TestDecoder::parsingErrorKeepsAlwaysFlagsAndDecodeTimeEffects() {
    DecoderFixture f;
    f.decode(badEnd(frameOf(0xCC, hex("01"))));
    QVERIFY(f.fields.ans);
    QCOMPARE(f.indicators.text("lBridgeModeinfo"), QStringLiteral("не определено"));

    f.decode(badEnd(frameOf(0x4B, hex("41"))));
    QVERIFY(f.fields.CommandRejected);
    QCOMPARE(f.indicators.text("lSError"), QStringLiteral("не определено"));

    f.decode(badEnd(frameOf(0xC8, hex("07") + QByteArray("ROUTER001") + hex("02"))));
    QCOMPARE(f.fields.DeviceStateSN, QStringLiteral("ROUTER001"));
    QCOMPARE(f.fields.DeviceStateStatus, 2);
    QCOMPARE(f.lines(), (QStringList{"parsing error1", "parsing error1", "parsing error1"}));
}

// Each row stops before its frame is complete, whether in the body, at the check byte or at the
// end marker. In the blocked list row, count 01 calls for a two-byte identifier of which just 12
// is present.
void TestDecoder::layoutPastTheBytesGiven_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("fixed layout cut") << hex("3CC30412345678");
    QTest::newRow("L beyond the call") << hex("3CC2FF0111");
    QTest::newRow("count beyond the call") << hex("3C5909");
    QTest::newRow("count byte missing") << hex("3C5901");
    QTest::newRow("no check byte") << hex("3C4B0141");
    QTest::newRow("address table L beyond the call") << hex("3CC5220001");
    QTest::newRow("neighbour report cut") << hex("3CC90B0102");
    QTest::newRow("blocked list count beyond the call") << hex("3C58020112");
    QTest::newRow("boot loader answer without its end") << hex("3C5C0100");
}

void TestDecoder::layoutPastTheBytesGiven() {
    QFETCH(QByteArray, bytes);
    DecoderFixture f;
    f.decode(bytes);
    QCOMPARE(f.lines(), QStringList{"parsing error1"});
    // A frame cut after its type is given up, not kept for the next call; compare
    // callEndingOnStartMarker(), where the state does carry over.
    QCOMPARE(f.fields.DecoderState, TState::cStart);
    QVERIFY(f.link.ToTcpQueue.isEmpty());
    f.decode(frameOf(0x4D, hex("00")));
    QCOMPARE(f.lines().last(), QStringLiteral("Device_Start: включение"));
}

void TestDecoder::positionOnEndMarker() {
    // A broken confirmation whose end position holds a start marker: decoding goes on there.
    DecoderFixture f;
    QByteArray broken = frameOf(0xCD, hex("01"));
    // Removes the end marker, so the next frame's 3C lands on its position. That byte must be
    // examined again as a possible start; if it were consumed with the broken frame, the 4D
    // message would be lost.
    broken.chop(1);
    f.decode(broken + frameOf(0x4D, hex("00")));
    QCOMPARE(f.lines(), (QStringList{"parsing error1", "Device_Start: включение"}));
}

QTEST_GUILESS_MAIN(TestDecoder)
#include "tst_decoder.moc"
