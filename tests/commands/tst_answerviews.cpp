/*
 * Tests the main window's bindings to the station in both directions. Answer frames given to the
 * decoder must show up in the controls, and clicks and edits must reach the local configuration
 * model. The controls are looked up by object name, so the names and base types are checked in a
 * test of their own. Each test builds prompts, station and window in that order, because each
 * takes a reference to the one before; no port or connection is opened.
 */
#include "commands/gui/ChannelCheckCombo.h"
#include "link/Frame.h"
#include "shell/Station.h"
#include "shell/gui/MainUnit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

namespace {
QByteArray frameOf(int type, const QByteArray& body) {
    return BuildFrame(quint8(type), body).Msg;
}
QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

// Gives the text of the checked button in a group box, or a null string when none is checked,
// which lets a test tell an unset choice from a set one.
QString checkedRadio(QWidget* box) {
    for (auto* button : box->findChildren<QAbstractButton*>())
        if (button->isChecked()) return button->text();
    return {};
}
} // namespace

class TestAnswerViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controlsCarryTheirNames_data();
    void controlsCarryTheirNames();
    void answersReachTheControls();
    void userChoicesReachTheModels();
    void gridsShowTheirModels();
};

// The names are a contract: the other tests here reach controls with findChild, which gives a null
// pointer for a control that was renamed or changed to an unrelated type.
void TestAnswerViews::controlsCarryTheirNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    for (const char* name : {"cbRate_RS", "cbData_RS", "cbParity_RS", "cbStop_RS", "eChaList"})
        QTest::newRow(name) << name << "QComboBox";
    for (const char* name : {"eDevAlias", "ePanID", "cnetinfoSN", "cnetinfoNAD", "cnetinfoNND"})
        QTest::newRow(name) << name << "QLineEdit";
    for (const char* name :
         {"eChList", "dfsActive", "dfs8B", "dfs8C", "dfs81", "dfs84", "dfs86", "dfs88", "dfs8A"})
        QTest::newRow(name) << name << "QLabel";
    for (const char* name : {"ValList", "InfoTable", "NetInfoView"})
        QTest::newRow(name) << name << "QTableView";
    for (const char* name : {"rgDevIND", "rgRS485"})
        QTest::newRow(name) << name << "QGroupBox";
    QTest::newRow("cbTout_RS") << "cbTout_RS"
                               << "QSpinBox";
    QTest::newRow("cxVerticalGrid1") << "cxVerticalGrid1"
                                     << "QFrame";
    QTest::newRow("tsConfig") << "tsConfig"
                              << "QWidget";
    QTest::newRow("tsNet") << "tsNet"
                           << "QWidget";
}

void TestAnswerViews::controlsCarryTheirNames() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    ScriptedPrompts prompts;
    Station station(prompts);
    TfrmMain window(station);
    // The search covers the whole window, so a name used twice fails as well as a missing one.
    const QList<QWidget*> found = window.findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    // A subclass passes too: eChaList is a ChannelCheckCombo and is listed as QComboBox.
    QVERIFY(found.first()->inherits(qPrintable(type)));
}

// Feeds one answer of each kind and reads the result from the controls.
void TestAnswerViews::answersReachTheControls() {
    ScriptedPrompts prompts;
    Station station(prompts);
    TfrmMain window(station);
    // All the frames go in as one buffer, so the decoder must also find where each ends and the
    // next begins. Their types are request types plus 0x40, such as 0x42 for the interface
    // parameters requested with 0x02.
    station.decoder().DecodeInbound(
        frameOf(0x42, hex("8002040205")) + frameOf(0x43, hex("0A5F")) +
        frameOf(0x44, hex("00001800")) + frameOf(0x5A, hex("01")) +
        frameOf(0x5B, hex("0102030405060708")) +
        frameOf(0x5D, QByteArray("R00000042") + hex("00")) + frameOf(0x59, hex("028B018103")) +
        frameOf(0x4A, QByteArray("012345678")) +
        frameOf(0xC9, QByteArray("N12345678") + hex("0102") + QByteArray("X00000001") +
                          hex("0102") + hex("C810") + QByteArray("X00000002") + hex("0103") +
                          hex("6421")));
    // The five bytes 80 02 04 02 05 stand in order for rate, data bits, parity, stop bits and
    // timeout. The first four are codes, but the timeout is the number itself.
    QCOMPARE(window.findChild<QComboBox*>("cbRate_RS")->currentText(), QStringLiteral("115200"));
    QCOMPARE(window.findChild<QComboBox*>("cbData_RS")->currentText(), QStringLiteral("9"));
    QCOMPARE(window.findChild<QComboBox*>("cbParity_RS")->currentText(), QStringLiteral("odd"));
    QCOMPARE(window.findChild<QComboBox*>("cbStop_RS")->currentText(), QStringLiteral("2"));
    QCOMPARE(window.findChild<QSpinBox*>("cbTout_RS")->value(), 5);
    QCOMPARE(window.findChild<QLineEdit*>("ePanID")->text(), QStringLiteral("0A5F"));
    QCOMPARE(window.findChild<QLabel*>("eChList")->text(), QStringLiteral("00001800"));
    // The mask 00001800 has bits 11 and 12 set, and the bit number is the channel number.
    QCOMPARE(window.findChild<ChannelCheckCombo*>("eChaList")->checkedText(),
             QStringLiteral("11,12"));
    QCOMPARE(checkedRadio(window.findChild<QGroupBox*>("rgDevIND")), QStringLiteral("Включено"));
    QCOMPARE(checkedRadio(window.findChild<QGroupBox*>("rgRS485")),
             QStringLiteral("режим с блокированием"));
    QCOMPARE(window.findChild<QLineEdit*>("eDevAlias")->text(),
             QStringLiteral("0x 01 02 03 04 05 06 07 08"));
    // After the leading 02 the status answer holds pairs of function and state: 8B with 01 and 81
    // with 03.
    QCOMPARE(window.findChild<QLabel*>("dfs8B")->text(),
             QStringLiteral("Выполняется формирование сети"));
    // 84 is not among the functions in the answer, so its label must read inactive.
    QCOMPARE(window.findChild<QLabel*>("dfs84")->text(), QStringLiteral("Неактивый"));
    QCOMPARE(window.findChild<QLabel*>("dfsActive")->text(), QStringLiteral("2"));
    auto* values = window.findChild<QTableView*>("ValList");
    // The serial number was requested as the third simple query, hence row 2 counted from zero.
    QCOMPARE(values->model()->index(2, 1).data().toString(), QStringLiteral("012345678"));
    // The field shows the serial number without its leading N.
    QCOMPARE(window.findChild<QLineEdit*>("cnetinfoSN")->text(), QStringLiteral("12345678"));
    QCOMPARE(window.findChild<QLineEdit*>("cnetinfoNND")->text(), QStringLiteral("2"));
    // The answer holds two 13-byte records after its 11-byte head, which gives two rows.
    QCOMPARE(window.findChild<QTableView*>("NetInfoView")->model()->rowCount(), 2);

    // A write's answer empties the name; an unknown indicator state keeps the choice.
    station.decoder().DecodeInbound(frameOf(0x5B, hex("00")) + frameOf(0x5A, hex("09")));
    // The two answers differ on purpose: a one-byte name answer clears the field, while state 09,
    // which matches no button, must not disturb the earlier choice.
    QCOMPARE(window.findChild<QLineEdit*>("eDevAlias")->text(), QString());
    QCOMPARE(checkedRadio(window.findChild<QGroupBox*>("rgDevIND")), QStringLiteral("Включено"));
}

// Works the controls as a user would and reads the configuration model after each step.
void TestAnswerViews::userChoicesReachTheModels() {
    ScriptedPrompts prompts;
    Station station(prompts);
    TfrmMain window(station);
    station.fields().b_start = true; // the tab takes input only while the link runs
    // Setting the field alone notifies nobody, so the signal is sent by hand. Without it the tab
    // would stay disabled, and Qt ignores click() on a disabled button.
    Q_EMIT station.startedChanged(true);
    const LocalConfig& cfg = station.models().config;
    QCOMPARE(checkedRadio(window.findChild<QGroupBox*>("rgRS485")), QString());
    window.findChild<QAbstractButton*>("rgRS4850")->click();
    QCOMPARE(cfg.rgRS485(), 0);
    window.findChild<QSpinBox*>("cbTout_RS")->setValue(42);
    QCOMPARE(cfg.cbTout_RS(), 42);
    auto* channels = window.findChild<ChannelCheckCombo*>("eChaList");
    // Items count from 0 and channels from 11, so item 15 is channel 26. Clearing bit 26 turns the
    // initial mask 07FFF800 into 03FFF800.
    Q_EMIT channels->itemToggled(15, false);
    QCOMPARE(cfg.eChList(), QStringLiteral("03FFF800"));
    // The change must also come back from the model to the list and to the label with the mask.
    QVERIFY(!channels->isChecked(15));
    QCOMPARE(window.findChild<QLabel*>("eChList")->text(), QStringLiteral("03FFF800"));
}

void TestAnswerViews::gridsShowTheirModels() {
    ScriptedPrompts prompts;
    Station station(prompts);
    TfrmMain window(station);
    auto* table = window.findChild<QTableView*>("InfoTable");
    // The grid must use the station's own model, not a copy, or rows decoded later would not
    // appear in it.
    QCOMPARE(table->model(), &station.models().infoTable);
    QCOMPARE(table->model()->rowCount(), 0);
    // One record of 2 + 9 + 8 + 8 + 2 + 2 + 1 = 32 bytes; the total of 1 goes in front of it.
    QByteArray record = hex("0001") + QByteArray("012345678") + hex("00124B0001020304") +
                        hex("0000000000001234") + hex("1234") + hex("0000") + hex("40");
    station.decoder().DecodeInbound(frameOf(0xC5, hex("0001") + record));
    // The grid shows the serial number without its leading 0.
    QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("12345678"));
    QCOMPARE(table->model()->index(0, 2).data().toString(),
             QStringLiteral("0x 00 12 4B 00 01 02 03 04"));
}

// The window needs a full widget application, so the variant without a GUI will not do here.
QTEST_MAIN(TestAnswerViews)
#include "tst_answerviews.moc"
