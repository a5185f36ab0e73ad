/*
 * Feeds hand-built frames to a decoder and compares the log lines, the label texts and the markers
 * left on the device rows. The texts test runs with no rows set and checks wording, while the
 * markers test sets four rows and compares their state before and after one frame. A third test
 * covers rows that are found by alias instead of serial number. Each data row gets a fresh
 * DecoderFixture, so log, labels and rows do not carry over.
 */
#include "DecoderFixture.h"

#include <QTest>

namespace {
// The body is handle, nine-byte serial number field and result, 11 bytes in all. Short numbers are
// padded with zeros, so "R1" gets seven of them. sn must not exceed nine characters, because the
// pad count is 9 minus its length.
QByteArray serialConfirm(int type, const char* sn, int result, int handle = 0x0A) {
    QByteArray field(sn);
    field.append(9 - field.size(), '\0');
    return frameOf(type, QByteArray(1, char(handle)) + field + QByteArray(1, char(result)));
}
// Positional initialisation: a change in the member order of DeviceRow has to be repeated here.
DeviceRow rowOf(const QString& sn, int marker, const QString& alias = {}) {
    return {sn, {}, {}, alias, {}, 0, marker};
}
} // namespace

class TestNetworkEvents : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data();
    void texts();
    void markers_data();
    void markers();
    void dataSendConfirmByAlias();
};

void TestNetworkEvents::texts_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("line");
    QTest::newRow("net start") << frameOf(0xCB, hex("08")) << "lSNetStart"
                               << "Net_Start_Confirm: Сеть сформирована, процедура формирования "
                                  "сети выполняется автоматически";
    QTest::newRow("state error en dash")
        << frameOf(0x4B, hex("81")) << "lSError"
        << "State_Error: ошибка инициализации аппаратной части \u2013 сбой EEPROM";
    // Code 03 has no text, so the line ends after the prefix and its blank, and the label is
    // expected to be empty.
    QTest::newRow("device start unknown reason") << frameOf(0x4D, hex("03")) << "lStatus"
                                                 << "Device_Start: ";
    QTest::newRow("device start rejoin") << frameOf(0x4D, hex("FE")) << "lStatus"
                                         << "Device_Start: подключение к сети после перезапуска";
    // The body is 9 + 8 + 8 + 4 bytes: serial number, MAC, alias, then dID and pID with two bytes
    // each. The explicit length 9 keeps the two zero bytes that a plain C string would lose.
    QTest::newRow("new device")
        << frameOf(0xC3, QByteArray("ROUTER7\0\0", 9) + hex("00124B0001020304") +
                             hex("0000000012345678") + hex("12340000"))
        << "lNewDevice"
        << "Подключение к сети нового роутера SN: ROUTER7 MAC_IEEE: 00124B0001020304 Alias: 0x 00 "
           "00 00 00 12 34 56 78 dID: 1234 pID 0000";
    QTest::newRow("config confirm") << serialConfirm(0xC4, "R1", 0x81) << "lDevConfConfirm"
                                    << "Подтверждение передачи конфигурации SN:R1 Handle: 0A "
                                       "Result: Конфигурация роутера не определена";
    // The expected text has a Latin A among Cyrillic letters, and the next row a Latin c as well.
    // They look alike on screen but compare unequal, so retyping them in one alphabet fails the
    // test.
    QTest::newRow("net leave async ok, Latin A")
        << serialConfirm(0xCA, "R1", 0x02) << "lNetLeave"
        << "Исключение роутера из сети SN:R1 Handle: 0A Result: A\u0441инхронный признак успешного "
           "выполнения";
    QTest::newRow("search, Latin A and c") << frameOf(0xC6, hex("0B02")) << "lMAC"
                                           << "Результат поиска роутера в сети: Handle: 0B Result: "
                                              "Acинхронный признак успешного выполнения";
    QTest::newRow("state confirm")
        << serialConfirm(0xC8, "R1", 0x21) << "lDevStConf"
        << "Данные о сетевом окружении роутера SN=R1 : Процедура сбора информации уже запущена";
    QTest::newRow("bridge mode") << frameOf(0xCC, hex("04")) << "lBridgeModeinfo"
                                 << "Индикатор включения/выключения режима моста : команда не "
                                    "может быть выполнена в текущий момент";
    // With an empty label only the log line is compared.
    QTest::newRow("coordinator restart")
        << frameOf(0xCD, hex("02")) << ""
        << "Перезагрузка координатора : команда не может быть принята к исполнению";
    QTest::newRow("data send confirm")
        << frameOf(0xC1, hex("0C") + QByteArray("123456789") + hex("18")) << ""
        << "Подтверждение передачи данных Dest:123456789 Handle: 0C Result: Количество текущих "
           "соединений достигло максимально доспустимого предела";
}

void TestNetworkEvents::texts() {
    QFETCH(QByteArray, frame);
    QFETCH(QString, label);
    QFETCH(QString, line);
    DecoderFixture f;
    f.decode(frame);
    // Comparing the whole list also requires that the frame gives exactly one line.
    QCOMPARE(f.lines(), QStringList{line});
    // Labels of confirmations show the whole line; the others only the code's text.
    const QStringList wholeLine{"lNewDevice", "lDevConfConfirm", "lNetLeave", "lMAC", "lDevStConf"};
    // The cut is at the first ": ", so the "bridge mode" line loses its heading and the label must
    // start at "команда".
    if (!label.isEmpty())
        QCOMPARE(f.indicators.text(label),
                 wholeLine.contains(label) ? line : line.section(QStringLiteral(": "), 1));
}

// The first row shows the pattern for a serial number confirmation: R1 rows go from 0x20 and 0x70
// to 0x21, the R1 row at 0x11 keeps its marker, and R2 is not addressed.
void TestNetworkEvents::markers_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QList<int>>("after");
    // Rows: R1, R1, R2, R1 with the markers given.
    QTest::newRow("config ok keeps bridge mode")
        << serialConfirm(0xC4, "R1", 0x01) << QList<int>{0x20, 0x11, 0x20, 0x70}
        << QList<int>{0x21, 0x11, 0x20, 0x21};
    QTest::newRow("leave other result clears")
        << serialConfirm(0xCA, "R1", 0x80) << QList<int>{0x40, 0x40, 0x40, 0x11}
        << QList<int>{0, 0, 0x40, 0x11};
    // The new marker is 0x30 + result 0x08 = 0x38, also on R1 rows that stood at 0.
    QTest::newRow("state async fail")
        << serialConfirm(0xC8, "R1", 0x08) << QList<int>{0x30, 0, 0x30, 0}
        << QList<int>{0x38, 0x38, 0x30, 0x38};
    // This frame carries no serial number, so the marker selects the rows: 0x50 and 0x51 become
    // 0x54, while 0x52 stays although its row is R1 too.
    QTest::newRow("search sets every waiting row")
        << frameOf(0xC6, hex("0104")) << QList<int>{0x50, 0x51, 0x54, 0x52}
        << QList<int>{0x54, 0x54, 0x54, 0x52};
    QTest::newRow("bridge on") << frameOf(0xCC, hex("01")) << QList<int>{0x10, 0x11, 0x12, 0}
                               << QList<int>{0x11, 0x11, 0x12, 0};
    QTest::newRow("bridge failure clears")
        << frameOf(0xCC, hex("04")) << QList<int>{0x10, 0x11, 0x12, 0x60}
        << QList<int>{0, 0, 0x12, 0x60};
    QTest::newRow("unknown serial number")
        << serialConfirm(0xC4, "R9", 0x01) << QList<int>{0x20, 0x20, 0x20, 0x20}
        << QList<int>{0x20, 0x20, 0x20, 0x20};
    // With a correct end marker this frame would turn the three R1 rows to 0x21, so unchanged rows
    // show that the end is checked before any marker is written.
    QTest::newRow("broken end marker changes nothing")
        << badEnd(serialConfirm(0xC4, "R1", 0x01)) << QList<int>{0x20, 0x20, 0x20, 0x20}
        << QList<int>{0x20, 0x20, 0x20, 0x20};
}

void TestNetworkEvents::markers() {
    QFETCH(QByteArray, frame);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    DecoderFixture f;
    f.setRows({rowOf("R1", before[0]), rowOf("R1", before[1]), rowOf("R2", before[2]),
               rowOf("R1", before[3])});
    f.decode(frame);
    QCOMPARE(f.markers(), after);
}

// The first byte 41 makes the field an alias, which is looked up in the alias column. The second
// row holds the same text as its serial number and must stay at 0x60; the third matches by alias
// but keeps its 0x11.
void TestNetworkEvents::dataSendConfirmByAlias() {
    DecoderFixture f;
    const QString alias = QStringLiteral("0x 00 00 00 00 00 00 12 34");
    f.setRows({rowOf("X", 0x60, alias), rowOf(alias, 0x60), rowOf("Y", 0x11, alias)});
    f.decode(frameOf(0xC1, hex("01410000000000001234") + hex("02")));
    QCOMPARE(f.markers(), (QList<int>{0x62, 0x60, 0x11}));
    // Now the field is a serial number. Row X already has a result, 0x62, and still takes the next
    // one: 0x60 + 4 = 0x64.
    f.decode(frameOf(0xC1, hex("01") + QByteArray("X\0\0\0\0\0\0\0\0", 9) + hex("04")));
    QCOMPARE(f.markers(), (QList<int>{0x64, 0x60, 0x11}));
}

QTEST_GUILESS_MAIN(TestNetworkEvents)
#include "tst_networkevents.moc"
