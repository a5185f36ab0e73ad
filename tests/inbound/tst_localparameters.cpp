/*
 * Checks the answers that fill the thirteen-row parameter table ValList, from device type to the
 * list of blocked networks. One data row gives a frame, the table row it belongs to, the value
 * stored there and the log line. The shared test decodes the frame, compares both texts and makes
 * sure the other rows are untouched. A last test covers a frame with a broken end, where the flag
 * is raised but the value is not stored.
 */
#include "DecoderFixture.h"

#include <QAbstractItemModelTester>
#include <QTest>

class TestLocalParameters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysAndStart();
    void values_data();
    void values();
    void brokenEndKeepsValueAndSetsAns();
};

void TestLocalParameters::keysAndStart() {
    DecoderFixture f;
    // Attached to the model for the whole test, it checks that row counts, indexes and data follow
    // the rules of Qt item models.
    QAbstractItemModelTester tester(&f.models.ValList);
    QCOMPARE(f.models.ValList.rowCount(), 13);
    QCOMPARE(f.models.ValList.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Параметр"));
    QCOMPARE(f.models.ValList.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Значение"));
    QCOMPARE(f.models.ValList.key(0), QStringLiteral("Тип устройства"));
    // The trailing blank belongs to the key, here and in row 12, and the comparison is exact.
    QCOMPARE(f.models.ValList.key(10), QStringLiteral("Сетевой статус устройства "));
    QCOMPARE(f.models.ValList.key(12),
             QStringLiteral("Список идентификаторов сетей запрещенных к подключению "));
    for (int row = 0; row < 13; ++row)
        QCOMPARE(f.models.ValList.value(row), QStringLiteral("не определено"));
}

// The row column counts from 1, while ValList.value() counts from 0, so values() subtracts one.
// The log line is given in full because its label can differ from the table key and its text can
// be longer than the stored value.
void TestLocalParameters::values_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("line");
    QTest::newRow("coordinator") << frameOf(0x48, hex("00")) << 1 << "Координатор"
                                 << "Тип устройства: Координатор";
    // An unknown code does not leave the row alone: the start text is replaced by an empty value.
    QTest::newRow("type outside the table") << frameOf(0x48, hex("02")) << 1 << ""
                                            << "Тип устройства: ";
    QTest::newRow("MAC") << frameOf(0x49, hex("00124B0001A2B3C4")) << 2 << "00124B0001A2B3C4"
                         << "MAC_IEEE : 00124B0001A2B3C4";
    QTest::newRow("serial number") << frameOf(0x4A, QByteArray("012345678")) << 3 << "012345678"
                                   << "SN : 012345678";
    QTest::newRow("firmware") << frameOf(0x4F, hex("01020AFF")) << 4 << "01020AFF"
                              << "FWV : 01020AFF";
    // The seven bytes 01 0A 01 00 01 02 03 become 1.0A.1.012 and v.3: the first and third are
    // decimal, the second stays hex, the next three are written as adjoining digits and the last
    // is the platform. The description in brackets goes to the log line but not to the table.
    QTest::newRow("identifier")
        << frameOf(0x50, hex("010A0100010203")) << 5
        << "Модем ORTAX-1.0A.1.012 версия платформы v.3"
        << "Идентификатор устройства : 010A0100010203 - Модем ORTAX-1.0A.1.012 версия платформы v.3"
           " ( Корпусной,  координатор, внешняя антенна,  RS-485) ";
    // FF shows that the first byte is printed as decimal 255. Codes 05, 09 and 09 have no
    // description and appear as question marks, while their digits still form 599.
    QTest::newRow("identifier, unknown role and others")
        << frameOf(0x50, hex("FF0B0005090907")) << 5
        << "Модем ORTAX-255.0B.0.599 версия платформы v.7"
        << "Идентификатор устройства : FF0B0005090907 - Модем ORTAX-255.0B.0.599 версия платформы "
           "v.7"
           " ( Встраиваемый ,  ?,  ?,  ?, ";
    // The frequency in brackets rises by 5 MHz per channel: 2405 for channel 11, and 2405 + 15 * 5
    // = 2480 for channel 26.
    QTest::newRow("channel 11") << frameOf(0x51, hex("0B")) << 6 << "11 (2405)"
                                << "номер частотного канала : 11 (2405)";
    QTest::newRow("channel 26") << frameOf(0x51, hex("1A")) << 6 << "26 (2480)"
                                << "номер частотного канала : 26 (2480)";
    // Channels 27 and 10 lie just outside the range 11 to 26 on either side, so they show the bare
    // number without a frequency.
    QTest::newRow("channel 27") << frameOf(0x51, hex("1B")) << 6 << "27"
                                << "номер частотного канала : 27";
    QTest::newRow("channel 10") << frameOf(0x51, hex("0A")) << 6 << "10"
                                << "номер частотного канала : 10";
    QTest::newRow("channel FF") << frameOf(0x51, hex("FF")) << 6 << "Нет информации"
                                << "номер частотного канала : Нет информации";
    QTest::newRow("address FFFF") << frameOf(0x52, hex("FFFF")) << 7
                                  << "Нет информации о сетевом адресе"
                                  << "Значение сетевого адреса : Нет информации о сетевом адресе";
    // One below the FFFF that means no information, so it must be shown as an ordinary address.
    QTest::newRow("address FFFE") << frameOf(0x52, hex("FFFE")) << 7 << "FFFE"
                                  << "Значение сетевого адреса : FFFE";
    QTest::newRow("parent address FFFF")
        << frameOf(0x53, hex("FFFF")) << 8 << "Нет информации о сетевом адресе"
        << "Значение сетевого адреса родительского устройства : Нет информации о сетевом адресе";
    QTest::newRow("extended PAN unknown")
        << frameOf(0x54, hex("FFFFFFFFFFFFFFFF")) << 9 << "Нет информации об идентификаторе сети"
        << "Значение расширенного идентификатора сети : Нет информации об идентификаторе сети";
    // Differs from the unknown value in its last bit, which shows that all eight bytes have to be
    // FF before the identifier counts as unknown.
    QTest::newRow("extended PAN") << frameOf(0x54, hex("FFFFFFFFFFFFFFFE")) << 9
                                  << "FFFFFFFFFFFFFFFE"
                                  << "Значение расширенного идентификатора сети : FFFFFFFFFFFFFFFE";
    // The parent's MAC address logs the same label as the device's own one; the type byte alone
    // sends it to row 10 instead of row 2.
    QTest::newRow("parent MAC unknown")
        << frameOf(0x55, hex("FFFFFFFFFFFFFFFF")) << 10 << "Нет информации о MAC-адресе"
        << "MAC_IEEE : Нет информации о MAC-адресе";
    QTest::newRow("status 09")
        << frameOf(0x56, hex("09")) << 11
        << "устройство работает как координатор и завершило процедуру формирования сети"
        << "Текущий сетевой статус устройства : устройство работает как координатор и завершило "
           "процедуру формирования сети";
    QTest::newRow("status outside the table") << frameOf(0x56, hex("04")) << 11 << ""
                                              << "Текущий сетевой статус устройства : ";
    QTest::newRow("neighbour count") << frameOf(0x57, hex("0C")) << 12 << "12"
                                     << "Количество устройств в зоне радиовидимости: 12";
    QTest::newRow("neighbour count unknown")
        << frameOf(0x57, hex("FF")) << 12 << "Нет информации о количестве соседних устройств"
        << "Количество устройств в зоне радиовидимости: Нет информации о количестве соседних "
           "устройств";
    // A count byte, then two bytes per network. Each identifier is followed by a blank, the last
    // one too, so value and line end with one.
    QTest::newRow("blocked networks")
        << frameOf(0x58, hex("021234ABCD")) << 13 << "1234 ABCD "
        << "Список идентификаторов сетей, запрещенных к подключению: 1234 ABCD ";
    QTest::newRow("no blocked networks")
        << frameOf(0x58, hex("00")) << 13 << "нет информации о сетях, запрещенных к подключению"
        << "Список идентификаторов сетей, запрещенных к подключению: нет информации о сетях, "
           "запрещенных к подключению";
    // Each identifier takes five characters, so 51 of them fill exactly 255. The frame carries 60
    // (count byte 3C), which would need 300; the last nine are dropped in both the table and the
    // log. That count also equals the start marker and must be read as plain data.
    const QString cut = QStringLiteral("0102 ").repeated(51);
    QTest::newRow("blocked list cut after 255 characters")
        << frameOf(0x58, hex("3C") + hex("0102").repeated(60)) << 13 << cut
        << "Список идентификаторов сетей, запрещенных к подключению: " + cut;
}

void TestLocalParameters::values() {
    QFETCH(QByteArray, frame);
    QFETCH(int, row);
    QFETCH(QString, value);
    QFETCH(QString, line);
    DecoderFixture f;
    f.decode(frame);
    QCOMPARE(f.lines(), QStringList{line});
    QCOMPARE(f.models.ValList.value(row - 1), value);
    // Catches an answer that writes to a second row or to the wrong one.
    for (int other = 0; other < 13; ++other)
        if (other != row - 1)
            QCOMPARE(f.models.ValList.value(other), QStringLiteral("не определено"));
    QVERIFY(f.fields.ans);
    QCOMPARE(f.fields.DecoderState, TState::cStart);
}

void TestLocalParameters::brokenEndKeepsValueAndSetsAns() {
    DecoderFixture f;
    f.decode(badEnd(frameOf(0x4A, QByteArray("012345678"))) + frameOf(0x57, hex("03")));
    // The value waits for a good end marker, unlike the configuration controls, which change while
    // the fields are read. The ans flag does not wait.
    QCOMPARE(f.models.ValList.value(2), QStringLiteral("не определено"));
    QVERIFY(f.fields.ans);
    // Decoding goes on past the broken frame.
    QCOMPARE(f.lines(),
             (QStringList{"parsing error1", "Количество устройств в зоне радиовидимости: 3"}));
    QCOMPARE(f.models.ValList.value(11), QStringLiteral("3"));
}

QTEST_GUILESS_MAIN(TestLocalParameters)
#include "tst_localparameters.moc"
