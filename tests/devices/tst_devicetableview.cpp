/*
 * Drives the device table page the way a user would: open a cell editor, enter text, trigger a
 * toolbar action, then look at the station's table and the collected messages. Fixture supplies
 * the page with its own station and two loaded rows. Grid row 0 is the line for new rows, so table
 * row n appears as grid row n + 1, and the tests use both numberings. Entered text is stored by
 * navPost and dropped by navCancel; a refusal arrives as a message through ScriptedPrompts.
 */
#include "devices/DeviceTable.h"
#include "devices/gui/DeviceGridView.h"
#include "devices/gui/DeviceTablePage.h"
#include "shell/Station.h"
#include "shell/gui/MainUnit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTest>
#include <QToolBar>
#include <QValidator>

namespace {
const QString kCoord = QStringLiteral("Координатор");

DeviceRow device(const QString& sn, const QString& type, int marker = 0) {
    DeviceRow row;
    row.sn = sn;
    row.type = type;
    row.marker = marker;
    return row;
}

// Keeps the toolbar order, so the comparisons in layout() also fail when actions are rearranged.
QStringList actionNames(const QToolBar* bar) {
    QStringList names;
    for (const QAction* action : bar->actions())
        names << action->objectName();
    return names;
}

// A page with its own station, prompts and messages.
struct Fixture {
    // The order of these members matters: the station is built from the prompts, the page from the
    // station, and the grid reference is taken from the page. They are destroyed in reverse, so
    // nothing outlives what it refers to.
    ScriptedPrompts prompts;
    QStringList messages;
    Station station{prompts};
    DeviceTablePage page{station};
    DeviceGridView& grid = *page.grid();

    Fixture() {
        prompts.messages = &messages;
        // Both rows start with a marker so that clearMarkersButton() has something to clear. C1 is
        // table row 0 and grid row 1.
        station.table().setRows(
            {device("C1", kCoord, 0x11), device("R1", "ОРНИК-совместимый", 0x41)});
        page.resize(900, 400);
        page.show();
    }
    QModelIndex cell(int gridRow, int column) const { return grid.model()->index(gridRow, column); }
    QAction* action(const char* name) const {
        return page.findChild<QAction*>(QLatin1String(name));
    }
    // Opens the cell's editor in the grid.
    QWidget* edit(int gridRow, int column) {
        // The cell is made current first because the navigator actions work on the current row.
        // The result is null if no editor opened, which is why callers check the cast.
        grid.setCurrentIndex(cell(gridRow, column));
        grid.edit(cell(gridRow, column));
        return grid.indexWidget(cell(gridRow, column));
    }
};
} // namespace

class TestDeviceTableView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout();
    void newRowLine_data();
    void newRowLine();
    void editors();
    void navigator();
    void refusedEditShowsReason();
    void clearMarkersButton();
    void loadButtonRemembersPath();
    void pageSitsOnTheTab();
    void postStoresOnlyMaskedTexts();
    void addressesShowPlainDigits();
};

// The navigator's post button applies the editor's mask like Enter does.
void TestDeviceTableView::postStoresOnlyMaskedTexts() {
    Fixture f;
    for (int column : {int(tcMAC), int(tcDevAlias)}) {
        auto* editor = qobject_cast<QLineEdit*>(f.edit(2, column));
        QVERIFY(editor);
        // setText() bypasses a line edit's validator, so this incomplete text does get into the
        // editor. Posting has to check it again, and the cell stays empty.
        editor->setText(QStringLiteral("0x 12"));
        f.action("navPost")->trigger();
        QCOMPARE(f.cell(2, column).data().toString(), QString());
        // Posting ended the previous edit, so the editor is opened afresh instead of using the old
        // pointer.
        editor = qobject_cast<QLineEdit*>(f.edit(2, column));
        editor->setText(QStringLiteral("0x 00 12 4B 00 01 02 03 0A"));
        f.action("navPost")->trigger();
        QCOMPARE(f.cell(2, column).data().toString(), QStringLiteral("0x 00 12 4B 00 01 02 03 0A"));
    }
}

void TestDeviceTableView::addressesShowPlainDigits() {
    Fixture f;
    QVERIFY(f.station.table().setData(f.station.table().index(1, tcAdr), "4294967296"));
    auto* delegate = qobject_cast<QStyledItemDelegate*>(f.grid.itemDelegate());
    QVERIFY(delegate);
    // The stock delegate formats whole numbers by locale, and Russian puts separators between
    // groups of digits. An address must appear as plain digits even there.
    QCOMPARE(delegate->displayText(f.cell(2, tcAdr).data(), QLocale(QLocale::Russian)),
             QStringLiteral("4294967296"));
}

void TestDeviceTableView::layout() {
    Fixture f;
    QCOMPARE(actionNames(f.page.findChild<QToolBar*>("tbTable")),
             (QStringList{"ALoadTable", "ASaveTable", "AColorPalette", "AClearIndicators"}));
    QCOMPARE(actionNames(f.page.findChild<QToolBar*>("cxNavigator")),
             (QStringList{"navInsert", "navDelete", "navPost", "navCancel"}));
    QCOMPARE(f.grid.objectName(), QStringLiteral("cxView"));
    QVERIFY(f.grid.isColumnHidden(tcIndicator));
    QVERIFY(f.grid.isColumnHidden(tcColor));
    QVERIFY(!f.grid.isColumnHidden(tcType));
    QCOMPARE(f.grid.model()->headerData(tcAdr, Qt::Horizontal).toString(), QStringLiteral("Адрес"));
    QCOMPARE(f.cell(0, tcSN).data().toString(), QStringLiteral("добавить"));
    QCOMPARE(f.cell(1, tcSN).data().toString(), QStringLiteral("C1"));
    QCOMPARE(f.grid.emptyText(), QString());
    // With the table emptied, the hint appears although the grid model still has one row. The hint
    // therefore depends on the table's rows, not on the grid's row count.
    f.station.table().setRows({});
    QCOMPARE(f.grid.emptyText(), QStringLiteral("нет таблицы соответствия"));
    QCOMPARE(f.grid.model()->rowCount(), 1); // the new-row line stays
}

// Each case enters one value in the new-row line above C1 and R1. The sns column lists the serial
// numbers expected in the table afterwards, and messages what the user is told.
void TestDeviceTableView::newRowLine_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("sns");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("new serial number")
        << int(tcSN) << "R2" << QStringList{"C1", "R1", "R2"} << QStringList{};
    // A refused value must not leave a half-made row behind, so the table still has two rows.
    QTest::newRow("duplicate serial number") << int(tcSN) << "R1" << QStringList{"C1", "R1"}
                                             << QStringList{"Данный серийный номер уже задан"};
    QTest::newRow("second coordinator")
        << int(tcType) << kCoord << QStringList{"C1", "R1"} << QStringList{"Координатор уже задан"};
    // A row can be started from a column other than the serial number, which then stays empty.
    QTest::newRow("address") << int(tcAdr) << "12" << QStringList{"C1", "R1", ""} << QStringList{};
    QTest::newRow("nothing typed") << int(tcMAC) << "" << QStringList{"C1", "R1"} << QStringList{};
}

void TestDeviceTableView::newRowLine() {
    QFETCH(int, column);
    QFETCH(QString, value);
    QFETCH(QStringList, sns);
    QFETCH(QStringList, messages);

    Fixture f;
    // For the type column this cast gives null, because the editor there is a combo box. The call
    // is still needed to open it, and the pointer is checked in the other branch.
    auto* editor = qobject_cast<QLineEdit*>(f.edit(0, column));
    if (column == tcType) {
        auto* combo = qobject_cast<QComboBox*>(f.grid.indexWidget(f.cell(0, column)));
        QVERIFY(combo);
        combo->setCurrentText(value);
    } else {
        QVERIFY(editor);
        editor->setText(value);
    }
    f.action("navPost")->trigger();
    QStringList actual;
    for (const DeviceRow& row : f.station.table().rows())
        actual << row.sn;
    QCOMPARE(actual, sns);
    QCOMPARE(f.messages, messages);
    // The line shows its prompt again whether the entry was stored, refused or empty.
    QCOMPARE(f.cell(0, tcSN).data().toString(), QStringLiteral("добавить"));
}

void TestDeviceTableView::editors() {
    Fixture f;
    auto* sn = qobject_cast<QLineEdit*>(f.edit(1, tcSN));
    QVERIFY(sn);
    QCOMPARE(sn->maxLength(), 9);
    // Closing the editor without storing keeps this check from affecting the next one.
    f.grid.cancelEdit();

    auto* type = qobject_cast<QComboBox*>(f.edit(2, tcType));
    QVERIFY(type);
    QStringList items;
    for (int i = 0; i < type->count(); ++i)
        items << type->itemText(i);
    QCOMPARE(items, (QStringList{"ОРНИК-совместимый", "ТАВЕР 1хх/3хх", "Координатор",
                                 "ЗЕЛАН-совместимый"}));
    // The list opens at the type the row already has, so posting without a choice would not change
    // it.
    QCOMPARE(type->currentText(), QStringLiteral("ОРНИК-совместимый"));
    f.grid.cancelEdit();

    for (int column : {int(tcMAC), int(tcDevAlias)}) {
        auto* mask = qobject_cast<QLineEdit*>(f.edit(2, column));
        QVERIFY(mask && mask->validator());
        // validate() takes its text by reference and may alter it, so the lambda works on its own
        // copy.
        const auto check = [mask](QString text) {
            int pos = 0;
            return mask->validator()->validate(text, pos);
        };
        // Eight pairs in either case are complete, and an empty text is too, so an address can be
        // removed. A shorter text is Intermediate because typing can still finish it. A digit
        // outside hex or a ninth pair is Invalid, as further typing cannot repair it.
        QCOMPARE(check("0x 00 12 4b 00 01 02 03 0A"), QValidator::Acceptable);
        QCOMPARE(check(""), QValidator::Acceptable);
        QCOMPARE(check("0x 00 12"), QValidator::Intermediate);
        QCOMPARE(check("0x 0G"), QValidator::Invalid);
        QCOMPARE(check("0x 00 12 4B 00 01 02 03 04 05"), QValidator::Invalid);
        f.grid.cancelEdit();
    }
}

void TestDeviceTableView::navigator() {
    Fixture f;
    DeviceTable& table = f.station.table();
    // Insert before the current row and type its serial number.
    f.grid.setCurrentIndex(f.cell(2, tcSN));
    f.action("navInsert")->trigger();
    QCOMPARE(table.rowCount(), 3);
    QCOMPARE(table.row(1).sn, QString());
    // The editor is fetched without calling edit(), which proves that navInsert opened it itself.
    // The new row took the place of R1 at table row 1, still grid row 2.
    auto* editor = qobject_cast<QLineEdit*>(f.grid.indexWidget(f.cell(2, tcSN)));
    QVERIFY(editor);
    editor->setText("N1");
    f.action("navPost")->trigger();
    QCOMPARE(table.row(1).sn, QStringLiteral("N1"));

    // Cancel leaves the stored value.
    editor = qobject_cast<QLineEdit*>(f.edit(2, tcSN));
    editor->setText("N2");
    f.action("navCancel")->trigger();
    QCOMPARE(table.row(1).sn, QStringLiteral("N1"));

    // Delete asks nothing.
    f.grid.setCurrentIndex(f.cell(1, tcSN));
    // Grid row 1 is table row 0, so C1 goes and N1 moves up to the top.
    f.action("navDelete")->trigger();
    QCOMPARE(table.rowCount(), 2);
    QCOMPARE(table.row(0).sn, QStringLiteral("N1"));
    f.grid.setCurrentIndex(f.cell(0, tcSN));
    f.action("navDelete")->trigger(); // the new-row line is no table row
    QCOMPARE(table.rowCount(), 2);
    QVERIFY(f.messages.isEmpty());
}

void TestDeviceTableView::refusedEditShowsReason() {
    Fixture f;
    auto* editor = qobject_cast<QLineEdit*>(f.edit(2, tcSN));
    editor->setText("C1");
    f.action("navPost")->trigger();
    QCOMPARE(f.messages, QStringList{"Данный серийный номер уже задан"});
    // C1 belongs to table row 0, so the refused edit leaves the old serial number in row 1.
    QCOMPARE(f.station.table().row(1).sn, QStringLiteral("R1"));
}

void TestDeviceTableView::clearMarkersButton() {
    Fixture f;
    f.action("AClearIndicators")->trigger();
    QCOMPARE(f.station.table().RowMarker(0), 0);
    QCOMPARE(f.station.table().RowMarker(1), 0);
}

void TestDeviceTableView::loadButtonRemembersPath() {
    Fixture f;
    auto* stablepath = f.page.findChild<QLabel*>(QStringLiteral("stablepath"));
    // The label serves as a place to keep the path and is not displayed, so the test reads its
    // text while it is hidden.
    QVERIFY(stablepath && stablepath->isHidden());
    // This is the answer the scripted file prompt gives when the load action asks for a file. The
    // folder comes from a macro set at build time and is joined to the name by the compiler.
    f.prompts.openFile = QStringLiteral(RF_TEST_DATA "/devices-basic.xls");
    f.action("ALoadTable")->trigger();
    QCOMPARE(f.station.table().rowCount(), 5);
    // The five loaded rows plus the new-row line.
    QCOMPARE(f.grid.model()->rowCount(), 6);
    QCOMPARE(stablepath->text(), f.prompts.openFile);
}

void TestDeviceTableView::pageSitsOnTheTab() {
    ScriptedPrompts prompts;
    Station station(prompts);
    TfrmMain window(station);
    auto* tab = window.findChild<QWidget*>(QStringLiteral("tsTable"));
    QVERIFY(tab);
    // The search goes through nested children, so the page may sit at any depth inside the tab.
    // The window creates this page itself, which is why Fixture is not used.
    QVERIFY(tab->findChild<DeviceTablePage*>());
}

// Widgets need a full QApplication, so the variant without a GUI would not do here.
QTEST_MAIN(TestDeviceTableView)
#include "tst_devicetableview.moc"
