/*
 * Checks how the target address is read from the start of a raw request: from its first byte, from
 * a longer form opened by FC or 7E, or from three digits after '#'. Each row gives the bytes and
 * the expected result, and parse() compares the details only when an address was found.
 */
#include "bridge/RequestAddress.h"

#include <QTest>

class TestRequestAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
};

void TestRequestAddress::parse_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("byAlias");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("aliasText");
    const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
    QTest::newRow("first byte") << hex("050300000002C58F") << true << false << qint64(5) << "";
    // The value keeps the FC in front of the four alias bytes, while the text leaves it out and
    // pads to eight bytes. The trailing AA belongs to neither.
    QTest::newRow("alias") << hex("FC11223344AA") << true << true << qint64(0xFC11223344)
                           << "0x 00 00 00 00 11 22 33 44";
    QTest::newRow("7E is the first byte's twin")
        << hex("7E00000005") << true << false << qint64(5) << "";
    // The largest 32-bit address must stay positive in the qint64; the fifth byte after 7E is not
    // part of it.
    QTest::newRow("7E 32-bit") << hex("7EFFFFFFFF01") << true << false << qint64(0xFFFFFFFF) << "";
    QTest::newRow("#123") << QByteArray("#123rest") << true << false << qint64(123) << "";
    QTest::newRow("#007") << QByteArray("#007") << true << false << qint64(7) << "";
    QTest::newRow("# not digits") << QByteArray("#1a3") << false << false << qint64(0) << "";
    QTest::newRow("# short") << QByteArray("#12") << false << false << qint64(0) << "";
    QTest::newRow("alias short") << hex("FC112233") << false << false << qint64(0) << "";
    QTest::newRow("7E short") << hex("7E0000") << false << false << qint64(0) << "";
    // Long enough, yet refused: 0x23 is the character code of '#'.
    QTest::newRow("7E giving 0x23") << hex("7E00000023") << false << false << qint64(0) << "";
    QTest::newRow("empty") << QByteArray() << false << false << qint64(0) << "";
}

void TestRequestAddress::parse() {
    QFETCH(QByteArray, request);
    QFETCH(bool, valid);
    const auto address = ParseRequestAddress(request);
    QCOMPARE(address.has_value(), valid);
    // Refused rows end here, so their remaining columns are only fillers.
    if (!address) return;
    QTEST(address->byAlias, "byAlias");
    QTEST(address->value, "value");
    QTEST(address->aliasText, "aliasText");
}

QTEST_APPLESS_MAIN(TestRequestAddress)
#include "tst_requestaddress.moc"
