/*
 * Feeds byte frames with configuration and mode answers to a fresh DecoderFixture and checks what
 * they leave behind: log lines, answer flags, control contents and the decoder state. Each _data
 * method holds the rows and the test of the same name runs once per row. Expected contents are
 * written as control=text and resolved by shown(), while raisedFlags() turns boolean fields into a
 * list of names. Several rows break a frame on purpose, to pin which effects happen while the
 * fields are read and which wait for the end of the frame.
 */
#include "DecoderFixture.h"

#include <QTest>

namespace {
using Flag = bool StationFields::*;
// The order here is the order of raisedFlags(), and the lists are compared element by element, so
// expected flags must follow it: "ans" comes before "ans_RS_CONFIG". A flag missing from this
// table can be raised without any row here noticing.
const QList<QPair<const char*, Flag>> kFlags{
    {"ans", &StationFields::ans},
    {"ans_RS_CONFIG", &StationFields::ans_RS_CONFIG},
    {"ans_APPLY_CONFIG", &StationFields::ans_APPLY_CONFIG},
    {"ans_DEVICE_IND_CONTROL", &StationFields::ans_DEVICE_IND_CONTROL},
    {"ans_DEVICE_ALIAS", &StationFields::ans_DEVICE_ALIAS},
    {"ans_DEVICE_FUNC_STATUS", &StationFields::ans_DEVICE_FUNC_STATUS},
    {"ans_DEVICE_INT_CONTROL", &StationFields::ans_DEVICE_INT_CONTROL},
    {"BootloaderModeAnswered", &StationFields::BootloaderModeAnswered},
    {"BootloaderModeAccepted", &StationFields::BootloaderModeAccepted},
};

QStringList raisedFlags(const StationFields& fields) {
    QStringList raised;
    for (const auto& [name, flag] : kFlags)
        if (fields.*flag) raised << QLatin1String(name);
    return raised;
}

// What a control shows: the chosen item's text, the value, or the checks as 0/1 digits.
QString shown(const AnswerModels& m, const QString& control) {
    const LocalConfig& c = m.config;
    if (control == u"cbRate_RS") return ItemText(LocalConfig::kRates, c.cbRate_RS());
    if (control == u"cbData_RS") return ItemText(LocalConfig::kDataBits, c.cbData_RS());
    if (control == u"cbParity_RS") return ItemText(LocalConfig::kParities, c.cbParity_RS());
    if (control == u"cbStop_RS") return ItemText(LocalConfig::kStopBits, c.cbStop_RS());
    if (control == u"cbTout_RS") return QString::number(c.cbTout_RS());
    if (control == u"ePanID") return c.ePanID();
    if (control == u"eChList") return c.eChList();
    if (control == u"eDevAlias") return c.eDevAlias();
    if (control == u"rgDevIND") return ItemText(LocalConfig::kDevIND, c.rgDevIND());
    if (control == u"rgRS485") return ItemText(LocalConfig::kRS485, c.rgRS485());
    if (control == u"eChaList") {
        // One digit per channel item in model order, the first being channel 11: list 00000800 has
        // just bit 11 set and gives 1 followed by fifteen zeros.
        QString checks;
        for (const ChannelItem& item : c.eChaList())
            checks += item.checked ? u'1' : u'0';
        return checks;
    }
    // A name that matches no branch above is used as a key into the process rows; dfsActive and
    // dfs8C are reached this way.
    return m.processes.value(control);
}

// The body is a nine-character serial number followed by the mode bytes given in hex, so an empty
// tail leaves exactly nine bytes, the form that confirms a switch.
QByteArray intControl(const char* tail) {
    return frameOf(0x5D, QByteArray("R00000042") + hex(tail));
}
} // namespace

class TestConfigAnswers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startValues();
    void answers_data();
    void answers();
    void bootloaderAnswerEndsTheCall_data();
    void bootloaderAnswerEndsTheCall();
};

// Pins the contents before any frame is decoded. Rows in answers_data() rely on them: when a
// confirmation is expected to change nothing, the text it expects is the one listed here.
void TestConfigAnswers::startValues() {
    DecoderFixture f;
    const QStringList expected{"cbRate_RS=9600",     "cbData_RS=8",
                               "cbParity_RS=none",   "cbStop_RS=1",
                               "cbTout_RS=10",       "ePanID=1B50",
                               "eChList=07FFF800",   "eChaList=1111111111111111",
                               "rgDevIND=",          "eDevAlias=0x 00 00 00 00 00 00 00 00",
                               "rgRS485=",           "dfsActive=не определено",
                               "dfs8C=не определено"};
    // The part before the first '=' is the control name. It is put back in front of the actual
    // text so that a failed comparison shows which control differs.
    for (const QString& pair : expected)
        QCOMPARE(pair.section(u'=', 0, 0) + u'=' + shown(f.models, pair.section(u'=', 0, 0)), pair);
}

// The flags column is complete with respect to kFlags, so an extra raised flag fails the row. The
// controls column is not: a control left out of it is simply not checked.
void TestConfigAnswers::answers_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QStringList>("controls"); // control=text pairs

    QTest::newRow("settings applied")
        << frameOf(0x41, hex("00")) << QStringList{"применение параметров: Настройки применены"}
        << QStringList{"ans_APPLY_CONFIG"} << QStringList{};
    // A status without a text still counts as an answer: the prefix is logged with nothing behind
    // it and the flag goes up.
    QTest::newRow("apply status outside the table")
        << frameOf(0x41, hex("07")) << QStringList{"применение параметров: "}
        << QStringList{"ans_APPLY_CONFIG"} << QStringList{};
    // The apply flag waits for a good end marker, unlike the interface flags in "interface set at
    // decode time", which stay raised after the same kind of break.
    QTest::newRow("apply without end marker")
        << badEnd(frameOf(0x41, hex("01"))) << QStringList{"parsing error1"} << QStringList{}
        << QStringList{};

    // Written out by hand to show the frame: start 3C, type 42, L = 0, check byte, end 3E. The
    // check byte is the XOR of type, L and body, here 42 xor 00 = 42. With no body the answer
    // confirms a write, so the rate keeps its start value.
    QTest::newRow("interface written")
        << hex("3C4200423E") << QStringList{"подтверждение успешного приема команды RS CONFIG"}
        << QStringList{"ans", "ans_RS_CONFIG"} << QStringList{"cbRate_RS=9600"};
    // One byte per field in the order of the log line: 08 selects 9600, the three 01 codes select
    // 8, none and 1, and 0A is the timeout itself, 10.
    QTest::newRow("interface read")
        << frameOf(0x42, hex("080101010A"))
        << QStringList{"Rate = 9600 Data = 8 Parity = none Stop = 1 Tout = 10"}
        << QStringList{"ans", "ans_RS_CONFIG"}
        << QStringList{"cbRate_RS=9600", "cbData_RS=8", "cbParity_RS=none", "cbStop_RS=1",
                       "cbTout_RS=10"};
    // The first frame moves each control off its start value, so the second can show what is kept.
    // Codes 03, 03, 08 and 03 match no item and leave the earlier choice, but the timeout is a
    // plain number without a table, so its 00 is taken.
    QTest::newRow("codes outside the tables keep the previous items")
        << frameOf(0x42, hex("80020402FF")) + frameOf(0x42, hex("0303080300"))
        << QStringList{"Rate = 115200 Data = 9 Parity = odd Stop = 2 Tout = 255",
                       "Rate = 115200 Data = 9 Parity = odd Stop = 2 Tout = 0"}
        << QStringList{"ans", "ans_RS_CONFIG"}
        << QStringList{"cbRate_RS=115200", "cbData_RS=9", "cbParity_RS=odd", "cbStop_RS=2",
                       "cbTout_RS=0"};
    // The controls and both flags change as the fields are read, before the end marker is looked
    // at. The new 14400 therefore stays although the log reports nothing but the error.
    QTest::newRow("interface set at decode time")
        << badEnd(frameOf(0x42, hex("10010201FF"))) << QStringList{"parsing error1"}
        << QStringList{"ans", "ans_RS_CONFIG"}
        << QStringList{"cbRate_RS=14400", "cbParity_RS=even", "cbTout_RS=255"};
    // L chooses the layout; the check byte follows the layout's last field, not L bytes.
    QTest::newRow("interface layout past the frame")
        << frameOf(0x42, hex("800202")) << QStringList{"parsing error1"} << QStringList{}
        << QStringList{"cbRate_RS=9600", "cbData_RS=8"};
    // L is 3 but the layout reads two bytes, so the extra 00 is taken as the check byte. 43 xor 03
    // xor 0A xor 5F is 15, hence "crc error"; the frame's real check byte then stands where 3E is
    // expected, hence "parsing error1".
    QTest::newRow("identifier with a long L")
        << frameOf(0x43, hex("0A5F00")) << QStringList{"crc error", "parsing error1"}
        << QStringList{"ans"} << QStringList{"ePanID=0A5F"}; // set at decode time
    // Same L of 3, but with 15 right after the identifier and 3E behind it. The check covers L as
    // received, so the frame passes even though L does not match the two bytes read.
    QTest::newRow("identifier with a long L but the layout's check byte")
        << hex("3C43030A5F153E") << QStringList{"PAN ID = 0A5F"} << QStringList{"ans"}
        << QStringList{"ePanID=0A5F"};

    QTest::newRow("identifier written")
        << frameOf(0x43, {}) << QStringList{"подтверждение успешного приема команды PAN ID"}
        << QStringList{"ans"} << QStringList{"ePanID=1B50"};
    QTest::newRow("identifier read") << frameOf(0x43, hex("0A5f")) << QStringList{"PAN ID = 0A5F"}
                                     << QStringList{"ans"} << QStringList{"ePanID=0A5F"};

    QTest::newRow("channel list written")
        << frameOf(0x44, {}) << QStringList{"подтверждение успешного приема команды CHANNEL LIST "}
        << QStringList{"ans"} << QStringList{};
    // The first frame leaves one channel checked. Without it the row would pass on the start
    // values alone, which already show sixteen checks.
    QTest::newRow("all 16 channels")
        << frameOf(0x44, hex("00000800")) + frameOf(0x44, hex("07FFF800"))
        << QStringList{"CHANNEL LIST = 00000800", "CHANNEL LIST = 07FFF800"} << QStringList{"ans"}
        << QStringList{"eChList=07FFF800", "eChaList=1111111111111111"};
    QTest::newRow("channel 11 only")
        << frameOf(0x44, hex("00000800")) << QStringList{"CHANNEL LIST = 00000800"}
        << QStringList{"ans"} << QStringList{"eChList=00000800", "eChaList=1000000000000000"};
    // F80007FF is the exact complement of 07FFF800, so no item is checked, while eChList still
    // shows the full value received.
    QTest::newRow("bits outside 11 to 26")
        << frameOf(0x44, hex("F80007FF")) << QStringList{"CHANNEL LIST = F80007FF"}
        << QStringList{"ans"} << QStringList{"eChList=F80007FF", "eChaList=0000000000000000"};

    QTest::newRow("no processes") << frameOf(0x59, hex("00"))
                                  << QStringList{"Нет активных процессов"}
                                  << QStringList{"ans_DEVICE_FUNC_STATUS"}
                                  << QStringList{"dfsActive=0", "dfs81=Неактивый",
                                                 "dfs8C=Неактивый"};
    // After the count 02 come pairs of process code and value: 8B 01 and 81 03. For 8B the value
    // selects a text, for 81 it is a number of active processes. Processes the answer doesn't
    // mention are reset to the inactive text.
    QTest::newRow("two processes")
        << frameOf(0x59, hex("028B018103")) << QStringList{"Активных процессов - 2"}
        << QStringList{"ans_DEVICE_FUNC_STATUS"}
        << QStringList{"dfsActive=2",        "dfs8B=Выполняется формирование сети",
                       "dfs81=Активных - 3", "dfs84=Неактивый",
                       "dfs86=Неактивый",    "dfs88=Неактивый",
                       "dfs8A=Неактивый",    "dfs8C=Неактивый"};
    // The two spellings of the inactive text differ by one letter and are compared exactly: one
    // belongs to 8B and 8C when reported with 07 and 00, the other to processes not reported. Code
    // 99 has no control here but still counts towards the 4, and 8A shows its 10 as decimal 16.
    QTest::newRow("process values outside the tables")
        << frameOf(0x59, hex("048B078C0099058A10")) << QStringList{"Активных процессов - 4"}
        << QStringList{"ans_DEVICE_FUNC_STATUS"}
        << QStringList{"dfsActive=4", "dfs8B=Неактивный", "dfs8C=Неактивный", "dfs8A=Активных - 16",
                       "dfs81=Неактивый"};
    QTest::newRow("process rows set at decode time")
        << badEnd(frameOf(0x59, hex("018C01"))) << QStringList{"parsing error1"}
        << QStringList{"ans_DEVICE_FUNC_STATUS"} << QStringList{"dfsActive=1", "dfs8C=Включен"};

    QTest::newRow("indicators switched")
        << frameOf(0x5A, {}) << QStringList{"Подтверждение успешного переключения состояния"}
        << QStringList{"ans_DEVICE_IND_CONTROL"} << QStringList{"rgDevIND="};
    QTest::newRow("indicators on")
        << frameOf(0x5A, hex("01")) << QStringList{"Включена генерация команд-индикаторов"}
        << QStringList{"ans_DEVICE_IND_CONTROL"} << QStringList{"rgDevIND=Включено"};
    // State 00 makes a choice first, so that the unknown 02 has something to keep. The second
    // frame still logs a line, an empty one.
    QTest::newRow("indicator state outside the table keeps the choice")
        << frameOf(0x5A, hex("00")) + frameOf(0x5A, hex("02"))
        << QStringList{"Генерация команд-индикаторов выключена", ""}
        << QStringList{"ans_DEVICE_IND_CONTROL"} << QStringList{"rgDevIND=Выключено"};

    QTest::newRow("name read")
        << frameOf(0x5B, hex("0000000000001234"))
        << QStringList{"Текущее значение имени модема: 0x 00 00 00 00 00 00 12 34"}
        << QStringList{"ans_DEVICE_ALIAS"} << QStringList{"eDevAlias=0x 00 00 00 00 00 00 12 34"};
    // The body length selects the meaning: eight bytes are the name, a single byte is the result
    // of a write. The name is read first to show that the result clears it.
    QTest::newRow("name written empties the field")
        << frameOf(0x5B, hex("0000000000001234")) + frameOf(0x5B, hex("00"))
        << QStringList{"Текущее значение имени модема: 0x 00 00 00 00 00 00 12 34",
                       "Изменение имени модема успешно"}
        << QStringList{"ans_DEVICE_ALIAS"} << QStringList{"eDevAlias="};
    // A failed write clears the field as well. Its start text is a row of zero bytes, so the
    // expected empty text proves a change.
    QTest::newRow("name write failed")
        << frameOf(0x5B, hex("01")) << QStringList{"Изменение имени модема неуспешно"}
        << QStringList{"ans_DEVICE_ALIAS"} << QStringList{"eDevAlias="};

    QTest::newRow("RS-485 switched")
        << intControl("")
        << QStringList{"Подтверждение успешного переключения режима работы SN = R00000042"}
        << QStringList{"ans_DEVICE_INT_CONTROL"} << QStringList{"rgRS485="};
    QTest::newRow("RS-485 normal")
        << intControl("01") << QStringList{"Включен нормальный режим работы SN = R00000042"}
        << QStringList{"ans_DEVICE_INT_CONTROL"} << QStringList{"rgRS485=номальный режим"};
    QTest::newRow("RS-485 blocked")
        << intControl("00") << QStringList{"Включен режим с блокированием RS-485 SN = R00000042"}
        << QStringList{"ans_DEVICE_INT_CONTROL"} << QStringList{"rgRS485=режим с блокированием"};
    // An unknown mode empties the whole log line, serial number included, yet the answer flag is
    // raised.
    QTest::newRow("RS-485 mode outside the table")
        << intControl("07") << QStringList{""} << QStringList{"ans_DEVICE_INT_CONTROL"}
        << QStringList{"rgRS485="};
    QTest::newRow("RS-485 answer shorter than a serial number")
        << frameOf(0x5D, hex("0102")) << QStringList{"parsing error1"} << QStringList{}
        << QStringList{"rgRS485="};
    // L is 11, but the layout ends after the serial number and the mode 01. The trailing 00 is
    // read as the check byte where 03 is due, and the real check byte then sits on the end
    // position.
    QTest::newRow("RS-485 answer with a long L")
        << frameOf(0x5D, QByteArray("R00000042") + hex("0100"))
        << QStringList{"crc error", "parsing error1"} << QStringList{"ans_DEVICE_INT_CONTROL"}
        << QStringList{"rgRS485=номальный режим"}; // set at decode time
}

void TestConfigAnswers::answers() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, flags);
    QFETCH(QStringList, controls);
    DecoderFixture f;
    // The row's bytes go in as one call, so rows with two frames also show that decoding continues
    // from one frame to the next.
    f.decode(bytes);
    QCOMPARE(f.lines(), lines);
    QCOMPARE(raisedFlags(f.fields), flags);
    for (const QString& pair : controls) {
        const QString control = pair.section(u'=', 0, 0);
        QCOMPARE(control + u'=' + shown(f.models, control), pair);
    }
    // Broken frames must lead back here too; otherwise the next call would start in the middle of
    // a frame.
    QCOMPARE(f.fields.DecoderState, TState::cStart);
}

// A complete 5C answer ends decoding for the rest of the call: the bytes behind it are logged as
// one raw Latin-1 line instead of being searched for frames. That second line appears even when
// nothing follows, which is why the expected lists end with an empty string.
void TestConfigAnswers::bootloaderAnswerEndsTheCall_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("flags");
    // Contains a start marker ('<' is 3C) and a whole valid 4D frame. If decoding went on past the
    // answer, a Device_Start line would show up in the log.
    const QByteArray reply = hex("00CC") + "a<" + frameOf(0x4D, hex("00"));
    QTest::newRow("accepted, boot loader bytes follow")
        << frameOf(0x5C, hex("00")) + reply
        << QStringList{"Перевод в режим обновления программного обеспечения.",
                       QString::fromLatin1(reply)}
        << QStringList{"BootloaderModeAnswered", "BootloaderModeAccepted"};
    QTest::newRow("refused, nothing follows")
        << frameOf(0x5C, hex("01"))
        << QStringList{"Перевод в режим обновления программного обеспечения: неудача!", ""}
        << QStringList{"BootloaderModeAnswered"};
    QTest::newRow("result outside the table")
        << frameOf(0x5C, hex("05")) << QStringList{"", ""} << QStringList{"BootloaderModeAnswered"};
    // Without its end marker the answer doesn't end the call, so the 4D frame behind it is
    // decoded. Both flags are raised all the same, because they are set while the result byte is
    // read.
    QTest::newRow("no end marker: decoding goes on")
        << badEnd(frameOf(0x5C, hex("00"))) + frameOf(0x4D, hex("00"))
        << QStringList{"parsing error1", "Device_Start: включение"}
        << QStringList{"BootloaderModeAnswered", "BootloaderModeAccepted"};
}

void TestConfigAnswers::bootloaderAnswerEndsTheCall() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, flags);
    DecoderFixture f;
    f.decode(bytes);
    QCOMPARE(f.lines(), lines);
    QCOMPARE(raisedFlags(f.fields), flags);
    QCOMPARE(f.fields.DecoderState, TState::cStart);
    // The stop lasts for one call: the next call is decoded as usual, even after an accepted
    // switch to boot loader mode.
    f.decode(frameOf(0x4D, hex("00")));
    QCOMPARE(f.lines().last(), QStringLiteral("Device_Start: включение"));
}

QTEST_GUILESS_MAIN(TestConfigAnswers)
#include "tst_configanswers.moc"
