/*
 * Pins down the byte layout of frames and the text forms of frames and addresses. A frame is 3C,
 * type, body length, body, check byte and 3E, five bytes more than its body. The address tests
 * convert in both directions between the nine-byte field and the text shown to the user. Nothing
 * here needs an application object, and the tests share no state.
 */
#include "link/Frame.h"
#include "link/ModemAddress.h"

#include <QTest>

class TestFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buildFrame_data();
    void buildFrame();
    void frameCheckStaysInsideBuffer();
    void hexForms();
    void linePieces();
    void addressField_data();
    void addressField();
    void serialNumberLowBytes_data();
    void serialNumberLowBytes();
    void aliasFromText_data();
    void aliasFromText();
};

void TestFrame::buildFrame_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("net start") << 0x8B << QByteArray::fromHex("00")
                               << QByteArray::fromHex("3C8B01008A3E");
    // The check byte is the XOR of type, length and body. With an empty body that leaves 48 ^ 00 =
    // 48.
    QTest::newRow("empty body") << 0x48 << QByteArray() << QByteArray::fromHex("3C4800483E");
    QTest::newRow("body holds end marker")
        << 0x81 << QByteArray::fromHex("3E3E3C") << QByteArray::fromHex("3C81033E3E3CBE3E");
}

// Besides the data rows, each run also tries the largest body: the length is a single byte, so 255
// body bytes and 260 frame bytes are the limit, and a body of 300 is cut to fit.
void TestFrame::buildFrame() {
    QFETCH(int, type);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    const MsgData msg = BuildFrame(quint8(type), body);
    QCOMPARE(msg.Msg, expected);
    QCOMPARE(msg.Len(), body.size() + 5);
    QCOMPARE(FrameCheck(msg.Msg, 1, 2 + int(body.size())), quint8(msg.Msg[msg.Len() - 2]));

    const MsgData longest = BuildFrame(0xC2, QByteArray(255, '\x3E'));
    QCOMPARE(longest.Len(), 260);
    QCOMPARE(quint8(longest.Msg[2]), quint8(255));
    QCOMPARE(quint8(longest.Msg[259]), quint8(0x3E));
    QCOMPARE(BuildFrame(0xC2, QByteArray(300, 'x')).Len(), 260);
}

// Both bounds are inclusive: 0 to 2 gives 8B ^ 01 ^ 00 = 8A. Bounds outside the buffer are pulled
// in to its ends, and a range whose start lies behind its end gives 0.
void TestFrame::frameCheckStaysInsideBuffer() {
    const QByteArray bytes = QByteArray::fromHex("8B0100");
    QCOMPARE(FrameCheck(bytes, 0, 2), quint8(0x8A));
    QCOMPARE(FrameCheck(bytes, -4, 99), quint8(0x8A));
    QCOMPARE(FrameCheck(bytes, 2, 1), quint8(0));
}

// The two dumps place the blank differently, MsgToHex before each byte and HexDumpTrailing after
// it, so they cannot be swapped without changing the text.
void TestFrame::hexForms() {
    const MsgData msg = BuildFrame(0x8B, QByteArray(1, '\0'));
    QCOMPARE(MsgToHex(msg), QStringLiteral(" 3C 8B 01 00 8A 3E"));
    QCOMPARE(HexDumpTrailing(QByteArray::fromHex("3cab")), QStringLiteral("3C AB "));
    QCOMPARE(HexDump({}), QString());
}

// Dumps write whole table entries past their own end: whatever follows them, a later piece or
// the end of the line, must come out intact.
void TestFrame::linePieces() {
    const QByteArray two = QByteArray::fromHex("0aff");
    const QByteArray one = QByteArray::fromHex("7c");
    QString line = QStringLiteral("12:00:00:000 ");
    line.reserve(200); // a reused line: room after its end holds old characters
    // Fills the reserved room with x and cuts back to the 13 characters of the time stamp. The old
    // x characters stay in the buffer, where a missing terminator or a gap between pieces would
    // reveal them.
    line += QStringLiteral("x").repeated(150);
    line.truncate(13);
    // The dumps are followed by each kind of neighbour: Latin-1 text, UTF-16 text, an empty dump
    // that must add nothing, and the end of the line.
    AppendPieces(line, {u"A=",
                        {two, HexBlank::None},
                        QLatin1StringView("|b"),
                        {one, HexBlank::None},
                        u":",
                        {two, HexBlank::After},
                        u"#",
                        {QByteArrayView(), HexBlank::Before},
                        QStringLiteral("Ж"),
                        {two, HexBlank::Before}});
    QCOMPARE(line, QStringLiteral("12:00:00:000 A=0AFF|b7C:0A FF #Ж 0A FF"));
    QCOMPARE(line.constData()[line.size()], QChar(u'\0'));
    // The same ending on a string that starts empty and has no reserved room.
    QString ending;
    AppendPieces(ending, {u"h=", {two, HexBlank::None}});
    QCOMPARE(ending, QStringLiteral("h=0AFF"));
    QCOMPARE(ending.constData()[ending.size()], QChar(u'\0'));
}

void TestFrame::addressField_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("full serial number") << QByteArray("123456789") << "123456789";
    QTest::newRow("short serial number") << QByteArray("12345\0\0\0\0", 9) << "12345";
    QTest::newRow("alias") << QByteArray::fromHex("410000000012345678")
                           << "0x 00 00 00 00 12 34 56 78";
    // The letter A is byte 41, the alias mark, so such a serial number is read as an alias made of
    // its other eight characters.
    QTest::newRow("serial number starting with A is an alias")
        << QByteArray("A23456789") << "0x 32 33 34 35 36 37 38 39";
}

void TestFrame::addressField() {
    QFETCH(QByteArray, field);
    QFETCH(QString, text);
    QCOMPARE(AddressFieldText(field), text);
    // Only the first nine bytes belong to the field, so a caller may pass the rest of the frame
    // along with it.
    QCOMPARE(AddressFieldText(field + "trailing bytes are not read"), text);
    // Turning the text back must restore the field byte for byte, including the 41 mark or the
    // zero padding.
    if (IsAliasField(field)) {
        QCOMPARE(AddressFieldFromAlias(*AliasFromText(text)), field);
    } else {
        QCOMPARE(AddressFieldFromSN(text), field);
    }
}

void TestFrame::serialNumberLowBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    // The expected literal is split before the 9 because a hex escape takes in all hex digits that
    // follow; \xFF9 would be one escape.
    QTest::newRow("U+00FF") << QStringLiteral("1234567\u00FF9")
                            << QByteArray("1234567\xFF"
                                          "9");
    QTest::newRow("U+0401") << QStringLiteral("1234567\u04019")
                            << QByteArray("1234567\x01"
                                          "9");
    // The low byte of U+0100 is 00, so the field cannot be told from that of the plain number
    // "12".
    QTest::newRow("U+0100, short")
        << QStringLiteral("12\u0100") << QByteArray("12\0\0\0\0\0\0\0", 9);
    QTest::newRow("longer than nine") << QStringLiteral("1234567890") << QByteArray("123456789");
}

// Each character of a serial number gives the low 8 bits of its code.
void TestFrame::serialNumberLowBytes() {
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QCOMPARE(AddressFieldFromSN(text), field);
}

// An empty alias stands for text that must be refused. A valid alias has eight bytes, so the two
// cannot be confused.
void TestFrame::aliasFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("alias");
    QTest::newRow("table form") << "0x 00 00 00 00 12 34 56 78"
                                << QByteArray::fromHex("0000000012345678");
    QTest::newRow("no blanks") << "0xA1b2C3d4E5f60708" << QByteArray::fromHex("a1b2c3d4e5f60708");
    QTest::newRow("too short") << "0x 00 11" << QByteArray();
    QTest::newRow("not hex") << "0x 00 00 00 00 12 34 56 7G" << QByteArray();
    // Without blanks "+1" and the other pairs still make 16 characters, so counting them is not
    // enough; each one has to be a hex digit.
    QTest::newRow("sign") << "0x+1 00 00 00 12 34 56 78" << QByteArray();
    QTest::newRow("no prefix") << "0000000012345678" << QByteArray();
}

void TestFrame::aliasFromText() {
    QFETCH(QString, text);
    QFETCH(QByteArray, alias);
    const auto parsed = AliasFromText(text);
    QCOMPARE(parsed.has_value(), !alias.isEmpty());
    if (parsed) QCOMPARE(*parsed, alias);
}

QTEST_APPLESS_MAIN(TestFrame)
#include "tst_frame.moc"
