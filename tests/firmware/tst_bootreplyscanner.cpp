/*
 * Feeds chunks of bytes to the boot loader reply scanner and checks the state it leaves. One state
 * object goes through all chunks of a row, so a reply cut between two reads is still recognised.
 * 00 followed by CC or 33 is an answer, and 03 opens a status reply.
 */
#include "firmware/BootReplyScanner.h"

#include <QTest>

using Chunks = QList<QByteArray>;

class TestBootReplyScanner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replies_data();
    void replies();
};

void TestBootReplyScanner::replies_data() {
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<bool>("arrived");
    QTest::addColumn<bool>("isAck");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("scanState");
    const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
    QTest::newRow("ack") << Chunks{hex("00CC")} << true << true << 0 << 0;
    QTest::newRow("nak") << Chunks{hex("0033")} << true << false << 0 << 0;
    QTest::newRow("ack split across reads")
        << Chunks{hex("00"), hex("CC")} << true << true << 0 << 0;
    QTest::newRow("stray CC") << Chunks{hex("CC")} << false << false << 0 << 0;
    QTest::newRow("status 40") << Chunks{hex("034040")} << false << false << 0x40 << 0;
    // The third byte differs from the second and the status is still 41: it is taken from the
    // second byte, and the third is merely read past.
    QTest::newRow("status 41, last byte consumed")
        << Chunks{hex("034140")} << false << false << 0x41 << 0;
    // 50 is rejected and scanning starts afresh at the next byte. If 00 were swallowed as status
    // data, the CC after it would be a stray byte and no answer would be reported.
    QTest::newRow("status out of range, next byte idle")
        << Chunks{hex("035000CC")} << true << true << 0 << 0;
    QTest::newRow("status awaiting its data byte")
        << Chunks{hex("0342")} << false << false << 0x42 << 3;
    QTest::newRow("ack then status")
        << Chunks{hex("00CC"), hex("03"), hex("4545")} << true << true << 0x45 << 0;
}

void TestBootReplyScanner::replies() {
    QFETCH(Chunks, chunks);
    BootReplyState state;
    for (const QByteArray& chunk : chunks)
        ScanBootReply(state, chunk);
    QTEST(state.BootReplyArrived, "arrived");
    QTEST(state.BootReplyIsAck, "isAck");
    QTEST(int(state.BootStatus), "status");
    QTEST(int(state.BootScanState), "scanState");
}

QTEST_APPLESS_MAIN(TestBootReplyScanner)
#include "tst_bootreplyscanner.moc"
