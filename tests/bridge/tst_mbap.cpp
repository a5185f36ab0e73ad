// The gateway's wire formats: the MBAP stream parser and the RTU frames it builds and checks.
#include "bridge/MbapParser.h"
#include "bridge/ModbusFrames.h"

#include <QTest>

namespace {
// fromHex skips characters that are not hex digits, so the spaces in these literals only group the
// fields.
QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}
// Twelve bytes: transaction 1, protocol 0, length 6, unit 5, then the PDU. The length counts what
// follows it, here one unit byte and five PDU bytes.
const QByteArray kRead = hex("0001 0000 0006 05 03 0000 0002");
const QByteArray kWrite = hex("ABCD 0000 0006 07 06 0010 1234");

// Puts each request into one string, so that a failed comparison prints it whole. Transaction and
// unit come out in decimal, the PDU in hex: kWrite's 0xABCD reads as 43981.
QStringList describe(const std::vector<MbapRequest>& requests) {
    QStringList out;
    for (const MbapRequest& r : requests)
        out << QStringLiteral("%1/%2/%3")
                   .arg(r.transaction)
                   .arg(r.unit)
                   .arg(QString::fromLatin1(r.pdu.toHex()));
    return out;
}
} // namespace

// Qt Test runs each slot that has a _data() twin once per row of that twin; the other slots run
// once.
class TestMbap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stream_data();
    void stream();
    void splitAtEveryOffset();
    void malformed_data();
    void malformed();
    void longestRequestFitsAnRtuFrame();
    void rtuFrames();
    void replyCheck_data();
    void replyCheck();
};

void TestMbap::stream_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("requests");
    // Bytes the parser still holds after the feed because their request is incomplete.
    QTest::addColumn<qsizetype>("pending");
    QTest::newRow("one") << kRead << QStringList{"1/5/0300000002"} << qsizetype(0);
    QTest::newRow("two in one chunk")
        << kRead + kWrite << QStringList{"1/5/0300000002", "43981/7/0600101234"} << qsizetype(0);
    QTest::newRow("partial header waits") << kRead.left(5) << QStringList{} << qsizetype(5);
    // Seven bytes up to the unit and two of the five PDU bytes. The header stays counted until the
    // whole request is there, hence 9 and not 2.
    QTest::newRow("partial PDU waits")
        << kRead + kWrite.left(9) << QStringList{"1/5/0300000002"} << qsizetype(9);
    // Length 2 is the smallest accepted: the unit and a PDU of one byte.
    QTest::newRow("function code only")
        << hex("0009 0000 0002 01 2B") << QStringList{"9/1/2b"} << qsizetype(0);
}

void TestMbap::stream() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, requests);
    QFETCH(qsizetype, pending);
    MbapParser parser;
    const MbapParser::Result result = parser.feed(bytes);
    QCOMPARE(result.error, QString());
    QCOMPARE(describe(result.requests), requests);
    QCOMPARE(parser.pending(), pending);
}

// Two requests cut at every offset give the same two requests.
void TestMbap::splitAtEveryOffset() {
    const QByteArray both = kRead + kWrite;
    // Both ends are included, so the first or the second feed is also tried with no bytes at all.
    // A new parser for each cut keeps one cut's leftovers out of the next.
    for (qsizetype cut = 0; cut <= both.size(); ++cut) {
        MbapParser parser;
        std::vector<MbapRequest> got = parser.feed(both.left(cut)).requests;
        for (MbapRequest& r : parser.feed(both.mid(cut)).requests)
            got.push_back(std::move(r));
        QCOMPARE(describe(got), (QStringList{"1/5/0300000002", "43981/7/0600101234"}));
        QCOMPARE(parser.pending(), qsizetype(0));
    }
}

void TestMbap::malformed_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("protocol id 1")
        << hex("0001 0001 0006 05 03 0000 0002") << "идентификатор протокола 1 вместо 0";
    QTest::newRow("length 0") << hex("0001 0000 0000 05") << "длина 0 меньше 2";
    QTest::newRow("length 1") << hex("0001 0000 0001 05 03") << "длина 1 меньше 2";
    // Only seven bytes are given here, so the error has to come from the header, without waiting
    // for the announced body.
    QTest::newRow("length 255") << hex("0001 0000 00FF 05")
                                << "длина 255 больше 254: запрос не помещается в кадр RTU";
    QTest::newRow("length 65535") << hex("0001 0000 FFFF 05")
                                  << "длина 65535 больше 254: запрос не помещается в кадр RTU";
    // 0x4D42 is 19778. A valid request earlier in the same chunk must not hide the error behind
    // it.
    QTest::newRow("after a good request")
        << kRead + hex("0002 4D42 0006 05") << "идентификатор протокола 19778 вместо 0";
}

// A malformed header ends the stream: no request from it, nothing afterwards.
void TestMbap::malformed() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    MbapParser parser;
    const MbapParser::Result result = parser.feed(bytes);
    QCOMPARE(result.error, error);
    QVERIFY(parser.broken());
    QCOMPARE(parser.pending(), qsizetype(0));
    // kRead is valid by itself, so an empty result shows that the parser stays broken, not that
    // these bytes were refused.
    const MbapParser::Result after = parser.feed(kRead);
    QVERIFY(after.requests.empty());
}

// Length 254: the unit id and a PDU of 253 bytes, which make a 256-byte RTU frame.
void TestMbap::longestRequestFitsAnRtuFrame() {
    QByteArray request = hex("0003 0000 00FE 04 10");
    // The literal already holds the unit and the first PDU byte, 0x10; 252 more complete the 253.
    // Address and CRC then add three: 256.
    request.append(252, '\x11');
    MbapParser parser;
    const MbapParser::Result result = parser.feed(request);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.requests.size(), size_t(1));
    QCOMPARE(RtuFrame(4, result.requests[0].pdu).size(), 256);
}

void TestMbap::rtuFrames() {
    // The CRC covers the address too: the same PDU ends in C40B for address 1 and C58F for address
    // 5.
    QCOMPARE(RtuFrame(1, hex("0300000002")), hex("010300000002C40B"));
    QCOMPARE(RtuFrame(5, hex("0300000002")), hex("050300000002C58F"));
    QCOMPARE(MbapFrame(0xABCD, 7, hex("0304 03E8 0002")), hex("ABCD 0000 0007 07 0304 03E8 0002"));
    QCOMPARE(ExceptionPdu(0x03, 0x0B), hex("830B"));
    // 0x90 already has the high bit that marks an exception, so it stays as it is, while 0x03
    // above becomes 0x83.
    QCOMPARE(ExceptionPdu(0x90, 0x0A), hex("900A"));
}

void TestMbap::replyCheck_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QString>("why");
    QTest::newRow("good") << hex("01030403E90002AA42") << hex("030403E90002") << "";
    // An exception from the meter is a valid reply, and its PDU is passed on unchanged.
    QTest::newRow("meter's exception") << RtuFrame(1, hex("8302")) << hex("8302") << "";
    QTest::newRow("bad CRC") << hex("01030403E90002AA43") << QByteArray() << "ошибка CRC";
    // RtuFrame gives this reply a correct CRC, so the address is the one thing wrong with it.
    QTest::newRow("other address")
        << RtuFrame(2, hex("030403E90002")) << QByteArray() << "адрес 2 вместо 1";
    QTest::newRow("short") << hex("0103C0") << QByteArray() << "короткий ответ (3 байт)";
    QTest::newRow("empty") << QByteArray() << QByteArray() << "короткий ответ (0 байт)";
}

void TestMbap::replyCheck() {
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, pdu);
    QFETCH(QString, why);
    QString reason;
    const std::optional<QByteArray> got = RtuReplyPdu(reply, 1, &reason);
    QCOMPARE(got.has_value(), why.isEmpty());
    // A refused reply has no PDU; value_or turns that into the empty array its row expects.
    QCOMPARE(got.value_or(QByteArray()), pdu);
    QCOMPARE(reason, why);
}

QTEST_GUILESS_MAIN(TestMbap)
#include "tst_mbap.moc"
