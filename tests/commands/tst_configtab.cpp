/*
 * Drives the main window and the device configuration dialog through their own controls, found by
 * object name, and checks what reaches the widgets, the models, the log and the wire.
 * StationFixture records the frames sent, while SimStation answers them, so only the read-all test
 * gets real replies. FormCreate runs before the main window is built on the station. Where no port
 * is opened, a test sets the started flag and emits startedChanged itself, because the panels stay
 * disabled until then.
 */
#include "SimStation.h"
#include "StationFixture.h"

#include "commands/gui/ChannelCheckCombo.h"
#include "commands/gui/ConfigUnit.h"
#include "devices/gui/DeviceGridView.h"
#include "shell/gui/MainUnit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

namespace {
// Searches the whole tree below the window by object name and type. A missing control aborts the
// run, so callers may use the pointer unchecked, and renaming a control in the form breaks these
// tests at once.
template <typename T = QWidget> T* child(QWidget& window, const char* name) {
    auto* widget = window.findChild<T*>(QLatin1String(name));
    if (!widget) qFatal("no control %s", name);
    return widget;
}

// Sends a mouse press and release to the middle of the button, so the slots connected to it run as
// they do for a user.
void click(QWidget& window, const char* name) {
    QTest::mouseClick(child<QAbstractButton>(window, name), Qt::LeftButton);
}

// Gives the caption of the first checked button. With none checked the result is empty, which
// fails a comparison with an expected caption.
QString checkedRadio(QWidget* box) {
    for (auto* button : box->findChildren<QAbstractButton*>())
        if (button->isChecked()) return button->text();
    return {};
}

// Saves a picture of the widget when RF_SCREENSHOTS names a folder.
void screenshot(QWidget& widget, const char* file) {
    // An unset variable reads as empty, so a normal run writes no pictures. The folder must
    // already exist, since save() does not create it.
    const QString dir = qEnvironmentVariable("RF_SCREENSHOTS");
    if (!dir.isEmpty()) widget.grab().save(dir + u'/' + QLatin1String(file));
}
} // namespace

class TestConfigTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void panelsFollowStartAndTransparency();
    void readAllFillsTheTab();
    void modemNameIsKept();
    void dialogSendsTheTickedBlocks();
    void dialogChannelTicksFollowClicks();
    void dialogMarksTheFocusedRow_data();
    void dialogMarksTheFocusedRow();
};

void TestConfigTab::panelsFollowStartAndTransparency() {
    StationFixture fx;
    QTemporaryDir dir;
    fx.station.FormCreate(dir.path());
    TfrmMain window(fx.station);
    // isEnabledTo() also takes account of disabled parents between the control and the window but
    // leaves out the window itself, so a control inside a disabled panel counts as disabled.
    const auto enabled = [&](const char* name) {
        return child(window, name)->isEnabledTo(&window);
    };
    QVERIFY(!enabled("ConfigPanel"));
    QVERIFY(!enabled("PanelRead"));
    // The flag is set before the signal, so a slot that reads it sees the started state.
    fx.station.fields().b_start = true;
    Q_EMIT fx.station.startedChanged(true);
    QVERIFY(enabled("ConfigPanel"));
    QVERIFY(enabled("PanelRead"));
    // Transparent mode must disable both panels although the station is still started, and
    // unchecking the action must bring them back without a new start.
    child<QAction>(window, "Start_prog_bridge_mode")->setChecked(true);
    QVERIFY(!enabled("ConfigPanel"));
    QVERIFY(!enabled("PanelRead"));
    child<QAction>(window, "Start_prog_bridge_mode")->setChecked(false);
    QVERIFY(enabled("ConfigPanel"));
}

void TestConfigTab::readAllFillsTheTab() {
    SimStation rig;
    QTemporaryDir settings;
    rig.station.FormCreate(settings.path());
    // Reading the RS-485 setting needs a coordinator row in the device table; without one,
    // read-all fails at that step.
    rig.station.table().setRows(
        {{QStringLiteral("100000000"), {}, {}, {}, QStringLiteral("Координатор"), 0, 0}});
    TfrmMain window(rig.station);
    window.resize(1366, 820);
    QVERIFY(rig.start());
    Q_EMIT rig.station.startedChanged(true);
    // The page is selected and the window shown first, so the clicks below reach visible controls.
    child<QTabWidget>(window, "PageControl")->setCurrentIndex(1);
    window.show();

    // The click returns only after the whole read has finished, so the checks can follow directly.
    click(window, "bReadAll");
    QCOMPARE(child<QLineEdit>(window, "eDevAlias")->text(),
             QStringLiteral("0x 00 00 00 00 00 00 00 01"));
    QCOMPARE(child<QComboBox>(window, "cbRate_RS")->currentText(), QStringLiteral("9600"));
    QCOMPARE(child<QLineEdit>(window, "ePanID")->text(), QStringLiteral("1B50"));
    QCOMPARE(child<QLabel>(window, "eChList")->text(), QStringLiteral("07FFF800"));
    QCOMPARE(checkedRadio(child(window, "rgDevIND")), QStringLiteral("Включено"));
    QCOMPARE(checkedRadio(child(window, "rgRS485")), QStringLiteral("номальный режим"));
    QCOMPARE(rig.station.log().lines().last(), QStringLiteral("Прочитать все : завершено."));

    click(window, "bReadAllParams");
    auto* values = child<QTableView>(window, "ValList");
    // Column 1 holds the values and rows count from zero.
    QCOMPARE(values->model()->index(2, 1).data().toString(), QStringLiteral("100000000"));
    QCOMPARE(values->model()->index(5, 1).data().toString(), QStringLiteral("15 (2425)"));
    click(window, "bFuncStatus");
    QCOMPARE(child<QLabel>(window, "dfsActive")->text(), QStringLiteral("0"));
    QCOMPARE(rig.countLines(QStringLiteral("истек таймаут")), 0);
    // The parameter list's "Прочитать" reads the selected row.
    values->setCurrentIndex(values->model()->index(3, 0));
    // Only the lines added by the next click are searched, because the reads above have already
    // filled the log.
    const int before = int(rig.station.log().lines().size());
    click(window, "bReadParam");
    // Row 3 is the software version. Its request carries no data, so the byte after the command 0F
    // is 00.
    QVERIFY(rig.station.log().lines().mid(before).join(u'\n').contains(
        QStringLiteral("Запрос версии ПО:  3C 0F 00 0F 3E")));
    screenshot(window, "configtab-read-all.png");
}

void TestConfigTab::modemNameIsKept() {
    QTemporaryDir dir;
    {
        // The inner scope closes the file, so its contents are on disk before a station reads
        // them.
        QFile opt(dir.filePath(QStringLiteral("Main.opt")));
        QVERIFY(opt.open(QIODevice::WriteOnly));
        opt.write("[General]\neDevAlias=0x 01 02 03 04 05 06 07 08\n");
    }
    {
        StationFixture fx;
        fx.station.FormCreate(dir.path());
        TfrmMain window(fx.station);
        // The panel holding the name accepts input only once the station is started.
        fx.station.fields().b_start = true;
        Q_EMIT fx.station.startedChanged(true);
        auto* alias = child<QLineEdit>(window, "eDevAlias");
        QCOMPARE(alias->text(), QStringLiteral("0x 01 02 03 04 05 06 07 08"));
        // With the old text selected, the typed text replaces it instead of being added to it.
        alias->selectAll();
        QTest::keyClicks(alias, QStringLiteral("0x 0A 0B 0C 0D 0E 0F 10 11"));
        // The model follows the typing directly, with no Enter or change of focus.
        QCOMPARE(fx.station.models().config.eDevAlias(),
                 QStringLiteral("0x 0A 0B 0C 0D 0E 0F 10 11"));
    } // the window saves the settings as it goes
    // A second station without a window reads the same folder, so the name can only have come from
    // the saved file.
    StationFixture again;
    again.station.FormCreate(dir.path());
    QCOMPARE(again.station.models().config.eDevAlias(),
             QStringLiteral("0x 0A 0B 0C 0D 0E 0F 10 11"));
}

void TestConfigTab::dialogSendsTheTickedBlocks() {
    StationFixture fx;
    QWidget main;
    TForm1 dialog(fx.station, &main);
    QCOMPARE(child<QLabel>(dialog, "LChList")->text(), QStringLiteral("07FFF800"));
    dialog.showDialog();
    screenshot(dialog, "configdialog.png");
    // The dialog addresses its frame to this serial number.
    fx.station.fields().SelectedSN = QStringLiteral("200000001");
    child<QCheckBox>(dialog, "cbRS")->setChecked(false);
    child<QCheckBox>(dialog, "cbChList")->setChecked(false);
    // Unticking a block disables its controls; the PAN block keeps its tick and stays enabled.
    QVERIFY(!child(dialog, "cbRate")->isEnabled());
    QVERIFY(!child(dialog, "cbChaList")->isEnabled());
    QVERIFY(child(dialog, "cPAN")->isEnabled());
    // Showing the dialog again must not reset the ticks, otherwise the frame below would carry
    // more than the PAN block.
    dialog.showDialog();
    click(dialog, "bDeviceConfig");
    const QList<QByteArray> sent = fx.sent();
    QCOMPARE(sent.size(), 1);
    // The payload is 01, the serial 200000001 as nine ASCII digits (32 30 ... 31), then 03 02 and
    // the PAN 1B 50. That makes 10 + 4 = 14 bytes, the length checked next in the third byte of
    // the frame. Hex text is compared so that a failure can be read.
    QCOMPARE(sent[0].toHex(' '), expectedFrame(0x84, QByteArray::fromHex("01323030303030303031"
                                                                         "03021B50"))
                                     .toHex(' '));
    QCOMPARE(int(quint8(sent[0][2])), 14);
    QVERIFY(
        fx.station.log().lines().constFirst().startsWith(QStringLiteral("Device Config: 3C 84")));
    QVERIFY(!dialog.isVisible());

    // No box ticked: nothing sent, nothing logged, and the dialog closes all the same.
    child<QCheckBox>(dialog, "cbPAN")->setChecked(false);
    // The log is cleared by hand, whereas sent() hands over its frames once, so the later call
    // sees only what the second press sent.
    fx.station.log().clear();
    dialog.showDialog();
    click(dialog, "bDeviceConfig");
    QVERIFY(fx.sent().isEmpty());
    QVERIFY(fx.station.log().lines().isEmpty());
    QVERIFY(!dialog.isVisible());
}

// Each click on a channel of the open list turns its tick over; the label shows the mask.
void TestConfigTab::dialogChannelTicksFollowClicks() {
    StationFixture fx;
    QWidget main;
    TForm1 dialog(fx.station, &main);
    dialog.showDialog();
    auto* combo = child<ChannelCheckCombo>(dialog, "cbChaList");
    // The list has to be open before its row positions can be used for a click.
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    // The list starts at channel 11, so row 15 is channel 26.
    const QPoint channel26 = list->visualRect(list->model()->index(15, 0)).center();
    const QString all = QStringLiteral("11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26");
    const QString without26 = QStringLiteral("11,12,13,14,15,16,17,18,19,20,21,22,23,24,25");
    // All channels start ticked. The first click clears bit 26, 07FFF800 - 04000000 = 03FFF800,
    // the second sets it again, and the third shows that the tick keeps alternating.
    for (const auto& [text, mask] : {std::pair{without26, "03FFF800"}, std::pair{all, "07FFF800"},
                                     std::pair{without26, "03FFF800"}}) {
        // Item views take mouse events on their viewport, and visualRect() gives its coordinates
        // there.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, channel26);
        QCOMPARE(combo->checkedText(), text);
        QCOMPARE(child<QLabel>(dialog, "LChList")->text(), QLatin1String(mask));
    }
}

// Each row gives the page shown, the marker of the first device before sending, and the marker
// expected afterwards. An unmarked row becomes 0x20 only while the table page is shown, and an
// existing 0x11 is not overwritten.
void TestConfigTab::dialogMarksTheFocusedRow_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("marker");
    QTest::addColumn<int>("after");
    QTest::newRow("table shown") << 0 << 0 << 0x20;
    QTest::newRow("bridge mode kept") << 0 << 0x11 << 0x11;
    QTest::newRow("other page") << 1 << 0 << 0;
}

// Runs once for each data row, with a new station and window each time.
void TestConfigTab::dialogMarksTheFocusedRow() {
    QFETCH(int, page);
    QFETCH(int, marker);
    QFETCH(int, after);
    StationFixture fx;
    QTemporaryDir dir;
    fx.station.FormCreate(dir.path());
    fx.station.global().ComLink = false;
    // The last value of a row is its marker. The second device is there to show that only the
    // focused row is changed.
    fx.station.table().setRows({{QStringLiteral("200000001"), {}, {}, {}, {}, 0, marker},
                                {QStringLiteral("200000002"), {}, {}, {}, {}, 0, 0}});
    TfrmMain window(fx.station);
    TForm1 dialog(fx.station, &window);
    auto* grid = child<DeviceGridView>(window, "cxView");
    // gridRow() turns the table's row number into the grid's own, which need not be the same.
    grid->setCurrentIndex(grid->model()->index(DeviceGridView::gridRow(0), 0));
    child<QTabWidget>(window, "PageControl")->setCurrentIndex(page);
    fx.station.fields().SelectedSN = QStringLiteral("200000001");
    dialog.showDialog();
    click(dialog, "bDeviceConfig");
    // The frame goes out in all three cases; only the marking depends on the page and the old
    // marker.
    QCOMPARE(fx.sent().size(), 1);
    QCOMPARE(fx.station.table().RowMarker(0), after);
    QCOMPARE(fx.station.table().RowMarker(1), 0);
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestConfigTab)
#include "tst_configtab.moc"
