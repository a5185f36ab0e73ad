/*
 * Checks the bytes of the boot loader packets, the number of blocks in an image and the texts of
 * status codes. The packet rows call the builders while the table is filled and compare the
 * results with fixed bytes. A boot packet is an optional CC, a length that counts itself, a
 * checksum, the command and its data.
 */
#include "firmware/BootPackets.h"
#include "link/Frame.h"

#include <QTest>

namespace {
// Bytes count up from 1, so a block's content shows its offset: byte 41 of the image is 29 hex.
QByteArray image(int size) {
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i + 1);
    return bytes;
}
} // namespace

class TestBootPackets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void packets_data();
    void packets();
    void blockCount_data();
    void blockCount();
    void statusTexts();
};

void TestBootPackets::packets_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("expected");
    const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
    QTest::newRow("PING") << Command1(boot::kPing, false) << hex("032020");
    QTest::newRow("PING never carries the ACK") << Command1(boot::kPing, true) << hex("032020");
    // A pending ACK is left out here as for PING, whereas RESET and data blocks put CC in front.
    QTest::newRow("GET_STATUS") << Command1(boot::kGetStatus, true) << hex("032323");
    QTest::newRow("RESET") << Command1(boot::kReset, false) << hex("032525");
    QTest::newRow("RESET, ACK pending") << Command1(boot::kReset, true) << hex("CC032525");
    // In hex, 21 + 10 + 03 + E8 = 11C, so the checksum is 1C. The length 0B counts all eleven
    // bytes.
    QTest::newRow("DOWNLOAD 1000, checksum mod 256")
        << Command_download_(1000) << hex("0B1C2100001000000003E8");
    QTest::newRow("DOWNLOAD 0") << Command_download_(0) << hex("0B31210000100000000000");
    QTest::newRow("DOWNLOAD 512 KiB") << Command_download_(524288) << hex("0B39210000100000080000");
    // Length 17 hex is 3 + 20. The checksum is 36 (24 hex) plus 1 + 2 + ... + 20 = 210, which
    // makes 246, or F6.
    QTest::newRow("first block of 41")
        << Command_Send_Data_(image(41), 0, true) << hex("CC17F624") + image(20);
    QTest::newRow("last block of 41, ACK pending")
        << Command_Send_Data_(image(41), 2, true) << hex("CC044D2429");
    QTest::newRow("last block of 41") << Command_Send_Data_(image(41), 2, false) << hex("044D2429");
    QTest::newRow("last of 40 is full")
        << Command_Send_Data_(image(40), 1, false).left(1) << hex("17");
    // This request is framed differently: E1 is the XOR of 1C, 02, A5 and 5A, not their sum.
    QTest::newRow("enter boot loader, default pattern")
        << BootloaderModeRequest(hex("A55A")).Msg << hex("3C1C02A55AE13E");
}

void TestBootPackets::packets() {
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, expected);
    QCOMPARE(packet.toHex(' '), expected.toHex(' '));
}

void TestBootPackets::blockCount_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("blocks");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("20") << 20 << 1;
    QTest::newRow("21") << 21 << 2;
    QTest::newRow("40") << 40 << 2;
    QTest::newRow("41") << 41 << 3;
    // 262144 / 20 = 13107.2, so a partly filled block is counted as a whole one.
    QTest::newRow("256 KiB") << 262144 << 13108;
}

void TestBootPackets::blockCount() {
    QFETCH(int, size);
    QFETCH(int, blocks);
    QCOMPARE(BootBlockCount(size), blocks);
}

void TestBootPackets::statusTexts() {
    QCOMPARE(BootStatusText(0x40), QStringLiteral(" COMMAND_RET_SUCCESS"));
    QCOMPARE(BootStatusText(0x44), QStringLiteral(" COMMAND_RET_FLASH_FAIL"));
    QCOMPARE(BootStatusText(0x45), QStringLiteral(" COMMAND_RET_CRC_FAIL"));
    QVERIFY(BootStatusText(0x46).isEmpty());
    QVERIFY(BootStatusText(0).isEmpty());
}

QTEST_GUILESS_MAIN(TestBootPackets)
#include "tst_bootpackets.moc"
