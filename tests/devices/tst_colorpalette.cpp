/*
 * Tests the window that edits the marker colours, and follows a colour from there to the screen
 * and to the next start. The form's boxes hold a working copy; closing the form hands it to the
 * device table, whose rows then give the new background to the views. Some tests use a bare table,
 * while those for the toolbar, the painting and the restart build a station with its pages.
 * Painted colours are read back as pixels from widgets that are really shown.
 */
#include "devices/DeviceTable.h"
#include "devices/DeviceTexts.h"
#include "devices/gui/ColorUnit.h"
#include "devices/gui/ColourBox.h"
#include "devices/gui/DeviceGridView.h"
#include "devices/gui/DeviceTablePage.h"
#include "inbound/gui/GridView.h"
#include "shell/Station.h"
#include "shell/gui/MainUnit.h"
#include "support/DeviceRowFixture.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// Picks a colour in a box as the user does: the item is activated.
void choose(ColourBox* box, const QString& name) {
    // An item's position in the box is its position in this list, so the index found here serves
    // for both.
    const auto& colours = ColourBox::x11Colours();
    int item = -1;
    for (int i = 0; i < colours.size(); ++i)
        if (colours[i].first == name) item = i;
    // A failed check leaves only this helper; the test is marked as failed but its caller goes on.
    QVERIFY(item >= 0);
    box->setCurrentIndex(item);
    // Setting the index in code does not emit activated(), which Qt keeps for the user's choice,
    // so it is emitted by hand.
    Q_EMIT box->activated(item);
}

// Paints the viewport into an image and samples one point near the right edge of the cell, halfway
// down, away from text that starts at the left. The cell's coordinates index the image directly,
// which holds at a device pixel ratio of 1. The mask drops the alpha byte, leaving 0xRRGGBB to
// compare.
QRgb pixelIn(QTableView& grid, int row, int column) {
    const QImage image = grid.viewport()->grab().toImage();
    const QRect cell = grid.visualRect(grid.model()->index(row, column));
    return image.pixel(cell.right() - 4, cell.center().y()) & 0xFFFFFF;
}

// Drops the alpha byte too, so that the result compares equal to the table's colours: red gives
// 0xFF0000, not 0xFFFF0000.
Rgb named(const char* name) {
    return QColor::fromString(QLatin1String(name)).rgb() & 0xFFFFFF;
}
} // namespace

class TestColorPalette : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout();
    void colourBoxOffersX11Colours();
    void closingAppliesColours_data();
    void closingAppliesColours();
    void toolbarButtonsOpenPaletteAndClearMarkers();
    void rowsPaintInTheirColours();
    void coloursAndWidthsSurviveARestart();
};

void TestColorPalette::layout() {
    DeviceTable table;
    TColorForm form(table);
    QCOMPARE(form.windowTitle(), QStringLiteral("Цветовая палитра"));
    QCOMPARE(form.objectName(), QStringLiteral("ColorForm"));
    QVERIFY(!form.isModal());
    auto* grid = form.findChild<QTableWidget*>(QStringLiteral("ColorTable"));
    QVERIFY(grid);
    QCOMPARE(grid->rowCount(), 5);
    QCOMPARE(grid->columnCount(), 4);
    QStringList captions;
    // Column 0 holds the names of the operations, so the captions start at 1.
    for (int c = 1; c < 4; ++c)
        captions << grid->horizontalHeaderItem(c)->text();
    QCOMPARE(captions,
             (QStringList{"выдача команды", "успешное выполнение", "неуспешное выполнение"}));
    QStringList names;
    for (int r = 0; r < 5; ++r)
        names << grid->item(r, 0)->text();
    QCOMPARE(names, (QStringList{"Передача данных", "Конфигурация", "Сетевое окружение",
                                 "Исключение из сети", "Поиск роутера в сети"}));
    // The cells hold the styles row by row; the two boxes sit above with their labels.
    QCOMPARE(grid->cellWidget(1, 2), form.box(stConf_01));
    QCOMPARE(grid->cellWidget(4, 3), form.box(stDeviceSearch_04));
    QCOMPARE(grid->cellWidget(0, 1), form.box(stDataSend));
    QStringList labels;
    for (QLabel* label : form.findChildren<QLabel*>())
        labels << label->text();
    QVERIFY(labels.contains("Режим моста") && labels.contains("Прием данных"));
    QVERIFY(!grid->isAncestorOf(form.box(stBridgeModeOn_01)));
    QVERIFY(!grid->isAncestorOf(form.box(stDataRec)));
    // Created with the table's colours, including those outside the X11 list.
    QCOMPARE(form.colours(), table.markerColours());
}

void TestColorPalette::colourBoxOffersX11Colours() {
    const auto& colours = ColourBox::x11Colours();
    QCOMPARE(colours.size(), 140);
    QCOMPARE(colours.front().first, QStringLiteral("aliceblue"));
    QCOMPARE(colours.back().first, QStringLiteral("yellowgreen"));
    ColourBox box;
    // Swatches without names, then the custom choice.
    QCOMPARE(box.count(), 141);
    QVERIFY(box.itemText(0).isEmpty());
    QVERIFY(!box.itemIcon(0).isNull());
    QCOMPARE(box.itemText(140), QStringLiteral("Другой цвет..."));
    box.setColour(0xEEB887); // not an X11 colour: a swatch of its own before the custom choice
    QCOMPARE(box.count(), 142);
    QCOMPARE(box.currentIndex(), 140);
    box.setColour(named("teal"));
    // Going back to a listed colour keeps the extra swatch: the count stays at 142, with the
    // custom choice now at 141.
    QCOMPARE(box.count(), 142);
    QCOMPARE(box.itemData(box.currentIndex(), Qt::ToolTipRole).toString(), QStringLiteral("teal"));
    // The custom choice asks for a colour; a cancelled question keeps the colour.
    for (const bool accept : {false, true}) {
        // Must be queued before activated() is emitted: the dialog blocks that call in its own
        // event loop, and the timer fires inside it to answer. Queued afterwards, it would never
        // run and the test would hang.
        QTimer::singleShot(0, [accept] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
            accept ? dialog->accept() : dialog->reject();
        });
        // The custom choice is the last item whatever swatches have been added, so its index is
        // taken from the count each time.
        box.setCurrentIndex(box.count() - 1);
        Q_EMIT box.activated(box.count() - 1);
        QCOMPARE(box.colour(), accept ? Rgb(0x123456) : named("teal"));
        QCOMPARE(box.currentText(), QString());
    }
    // Only the accepted colour added a swatch, 142 + 1; the cancelled question added none.
    QCOMPARE(box.count(), 143);
}

void TestColorPalette::closingAppliesColours_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close") << "close";
    QTest::newRow("escape") << "escape";
    QTest::newRow("destroyed") << "destroyed";
}

void TestColorPalette::closingAppliesColours() {
    QFETCH(QString, how);
    DeviceTable table;
    // The markers 0x21, 0x28 and 0x11 are painted in the colours of stConf_01, stConf_04 and
    // stBridgeModeOn_01, the three changed below, so each row shows one of them.
    table.setRows(
        {device("R1", kOrnik, 0x21), device("R2", kOrnik, 0x28), device("R3", kOrnik, 0x11)});
    // Held by pointer so that one case can destroy it without closing it. The table is declared
    // earlier and outlives the form, which still writes its colours there when destroyed.
    auto form = std::make_unique<TColorForm>(table);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    choose(form->box(stConf_01), "red");
    choose(form->box(stConf_04), "navy");
    choose(form->box(stBridgeModeOn_01), "gold");
    // Nothing changes before the window closes.
    QCOMPARE(table.index(0, 0).data(RowBackgroundRole).toUInt(), 0xF0E68Cu);
    if (how == "close") {
        form->close();
    } else if (how == "escape") {
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QVERIFY(!form->isVisible());
    } else {
        form.reset();
    }
    QCOMPARE(table.index(0, 0).data(RowBackgroundRole).toUInt(), named("red"));
    QCOMPARE(table.index(1, 0).data(RowBackgroundRole).toUInt(), named("navy"));
    QCOMPARE(table.index(2, 0).data(RowBackgroundRole).toUInt(), named("gold"));
    // The destroyed case has no form left to open again.
    if (!form) return;
    // Opened again, the palette shows the colours last applied.
    form->show();
    QCOMPARE(form->box(stConf_01)->colour(), named("red"));
    // The selected item must carry the colour as well, so that the swatch shown agrees with
    // colour().
    QCOMPARE(
        form->box(stConf_01)->itemData(form->box(stConf_01)->currentIndex(), Qt::UserRole).toUInt(),
        named("red"));
    QCOMPARE(form->colours(), table.markerColours());
}

void TestColorPalette::toolbarButtonsOpenPaletteAndClearMarkers() {
    ScriptedPrompts prompts;
    Station station(prompts);
    station.table().setRows({device("R1", kOrnik, 0x11), device("R2", kOrnik, 0x41)});
    DeviceTablePage page(station);
    // Declared after its parent, so it is destroyed first; in the opposite order the page would
    // delete a child that lives on the stack.
    TColorForm form(station.table(), &page);
    page.show();
    page.findChild<QAction*>(QStringLiteral("AColorPalette"))->trigger();
    QVERIFY(form.isVisible());
    // The table must stay usable while the palette is open, so no modal window may be active.
    QVERIFY(!QApplication::activeModalWidget());
    page.findChild<QAction*>(QStringLiteral("AClearIndicators"))->trigger();
    // Clearing also removes the bridge mode marker 0x11, which exclusion and search leave in
    // place.
    QCOMPARE(station.table().RowMarker(0), 0);
    QCOMPARE(station.table().RowMarker(1), 0);
}

void TestColorPalette::rowsPaintInTheirColours() {
    ScriptedPrompts prompts;
    Station station(prompts);
    DeviceTable& table = station.table();
    // Rows 0 and 1 have no marker and show the two plain backgrounds. R3 and C1 carry the same
    // marker 0x41, to show that the coordinator's own colour wins over it.
    table.setRows({device("R1", kOrnik), device("R2", kOrnik), device("R3", kOrnik, 0x41),
                   device("C1", device_texts::kCoordinator, 0x41), device("R5", kOrnik, 0x70)});
    InfoTable& addresses = station.models().infoTable;
    addresses.setRecordCount(3);
    for (int i = 0; i < 3; ++i) {
        InfoRecord r;
        r.num = i + 1;
        // R9 is not in the device table, so its row has no device to take a colour from.
        r.sn = QStringList{"R1", "C1", "R9"}[i];
        addresses.setRecord(i, r);
    }
    DeviceGridView grid(table);
    grid.resize(1000, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // One colour per table row: plain white, plain grey, the colour of 0x41, the coordinator's
    // grey in spite of its 0x41, and the colour of 0x70.
    const QList<QRgb> expected{0xFFFFFF, 0xF5F5F5, 0xF08080, 0xC0C0C0, 0x008080};
    for (int r = 0; r < int(expected.size()); ++r)
        QCOMPARE(pixelIn(grid, DeviceGridView::gridRow(r), tcAdr), expected[r]);
    // The coordinator's serial number is underlined: its text is painted in a taller box.
    QVERIFY(grid.model()->index(DeviceGridView::gridRow(3), tcSN).data(RowUnderlineRole).toBool());

    GridView view("InfoTable");
    view.setModel(&addresses);
    view.resize(800, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The address table finds C1 by its serial number and paints it in the same grey as the device
    // grid.
    QCOMPARE(pixelIn(view, 1, InfoTable::colStatus), QRgb(0xC0C0C0));
    QCOMPARE(pixelIn(view, 2, InfoTable::colStatus), QRgb(0xF5F5F5));
    // A new marker repaints its row without any page change.
    table.SetRowMarker(0, 0x31);
    QCOMPARE(pixelIn(grid, DeviceGridView::gridRow(0), tcAdr), QRgb(0x2E8B57));
}

void TestColorPalette::coloursAndWidthsSurviveARestart() {
    QTemporaryDir dir;
    {
        // The first session lives in a block of its own, so its window and station are gone before
        // the second one reads the same folder.
        ScriptedPrompts prompts;
        Station station(prompts);
        station.FormCreate(dir.path());
        TfrmMain window(station);
        TColorForm form(station.table(), &window);
        form.show();
        choose(form.box(stDataRec), "orange");
        form.close();
        auto* grid = window.findChild<DeviceGridView*>(QStringLiteral("cxView"));
        QVERIFY(grid);
        grid->horizontalHeader()->resizeSection(tcMAC, 211);
    }
    ScriptedPrompts prompts;
    Station station(prompts);
    station.FormCreate(dir.path());
    // Read before any window exists, so the colour can come only from what the station loaded. The
    // untouched stDataSend shows that saving one colour leaves its neighbour alone.
    QCOMPARE(station.table().markerColours()[stDataRec], named("orange"));
    QCOMPARE(station.table().markerColours()[stDataSend], Rgb(0xDEB887));
    TfrmMain window(station);
    TColorForm form(station.table(), &window);
    QCOMPARE(form.box(stDataRec)->colour(), named("orange"));
    auto* grid = window.findChild<DeviceGridView*>(QStringLiteral("cxView"));
    QCOMPARE(grid->columnWidth(tcMAC), 211);
    // Only the MAC column was resized; the others must come back with their own widths.
    QCOMPARE(grid->columnWidth(tcSN), 252);
    QCOMPARE(station.settings().tableColumnWidths[tcIndicator], 78);
}

// These tests build widgets and need a full QApplication, so the GUI-less main will not do here.
QTEST_MAIN(TestColorPalette)
#include "tst_colorpalette.moc"
