/*
 * Checks how rows of the device table and the address table get their colours, underline, tooltips
 * and indicator images. The rules are first tested as plain functions, DeviceRowStyle() and
 * AddressRowStyle(), and then through the model roles a view would read. Once linked, the two
 * tables depend on each other: a device row looks for its serial number among the address records,
 * and an address row looks for its own in the device table and for the coordinator there. The last
 * tests cover the texts of colours, the indicator list and settings read from a file.
 */
#include "devices/DeviceTable.h"
#include "devices/DeviceTexts.h"
#include "devices/IndicatorItems.h"
#include "devices/RowStyles.h"
#include "inbound/InfoTable.h"
#include "shell/Station.h"
#include "support/DeviceRowFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kCoord = device_texts::kCoordinator;
// Black is 0 and a real colour, so an absent one needs a number that no colour can have.
constexpr int kNone = -1; // no colour of the style's own

// The MAC is the same in all records because the tables are matched by serial number.
InfoRecord record(int num, const QString& sn) {
    InfoRecord r;
    r.num = num;
    r.sn = sn;
    r.mac = QStringLiteral("0011223344556677");
    return r;
}

// Turns an optional colour into a plain int, so that the data tables can list expected colours and
// missing ones in the same column.
int colourOr(const std::optional<Rgb>& colour) {
    return colour ? int(*colour) : kNone;
}

// Background, text colour and underline as the model hands them to the view.
QList<int> roles(const QAbstractItemModel& model, int row) {
    // Column 0 stands for the whole row. An invalid QVariant means that the model leaves the
    // colour to the view, which differs from returning black.
    const QModelIndex cell = model.index(row, 0);
    const QVariant back = cell.data(RowBackgroundRole);
    const QVariant text = cell.data(RowTextRole);
    return {back.isValid() ? back.toInt() : kNone, text.isValid() ? text.toInt() : kNone,
            int(cell.data(RowUnderlineRole).toBool())};
}
} // namespace

class TestRowStyles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deviceRow_data();
    void deviceRow();
    void addressRow_data();
    void addressRow();
    void linkedTablesColourEachOther();
    void eachTableRestylesWhenTheOtherChanges();
    void tooltipsSayWhatColoursMean_data();
    void tooltipsSayWhatColoursMean();
    void paletteColoursRecolourRows();
    void colourTexts_data();
    void colourTexts();
    void indicatorItems_data();
    void indicatorItems();
    void indicatorEditSetsSix();
    void keptColoursAndWidthsThatDoNotReadKeepDefaults();
};

// The cases follow the order of precedence: a row without a serial number gets no style, a
// coordinator gets the coordinator look, and for other rows the marker chooses the background
// while membership of the address table affects the text.
void TestRowStyles::deviceRow_data() {
    QTest::addColumn<QString>("sn");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("marker");
    QTest::addColumn<bool>("inAddressTable");
    QTest::addColumn<int>("background");
    QTest::addColumn<int>("text");
    QTest::addColumn<bool>("underline");
    // The marker and the membership would both give this row a style, but the empty serial number
    // comes first.
    QTest::newRow("no serial number") << "" << kOrnik << 0x41 << true << kNone << kNone << false;
    QTest::newRow("in both tables") << "R1" << kOrnik << 0 << true << 0xFFFFFF << 0 << false;
    QTest::newRow("not in address table")
        << "R1" << kOrnik << 0 << false << 0xF5F5F5 << 0x808080 << false;
    // Two rules combine here: the marker replaces the grey background 0xF5F5F5, while the grey
    // text still shows that the row is missing from the address table.
    QTest::newRow("0x41 on a grey row keeps grey text")
        << "R1" << kOrnik << 0x41 << false << 0xF08080 << 0x808080 << false;
    // Every coloured marker with its default colour; dark ones take white text.
    const QList<QList<int>> coloured{
        {0x60, 0xDEB887, 0},        {0x61, 0xEEB887, 0},        {0x64, 0xCCB887, 0},
        {0x68, 0xCCB887, 0},        {0x20, 0xFAFAD2, 0},        {0x21, 0xF0E68C, 0},
        {0x24, 0xFFD700, 0},        {0x28, 0xFFD700, 0},        {0x30, 0x90EE90, 0},
        {0x31, 0x2E8B57, 0xFFFFFF}, {0x34, 0x808000, 0xFFFFFF}, {0x38, 0x808000, 0xFFFFFF},
        {0x40, 0xFA8072, 0},        {0x41, 0xF08080, 0},        {0x44, 0xCD5C5C, 0},
        {0x48, 0xCD5C5C, 0},        {0x50, 0xAFEEEE, 0},        {0x51, 0x87CEFA, 0},
        {0x54, 0x4169E1, 0xFFFFFF}, {0x58, 0x4169E1, 0xFFFFFF}, {0x11, 0x9932CC, 0xFFFFFF},
        {0x70, 0x008080, 0xFFFFFF}};
    // Each entry holds marker, background and text colour. The rows are in the address table, so
    // the text is black or white and depends on how dark the background is.
    for (const QList<int>& c : coloured)
        QTest::addRow("marker 0x%x", c[0])
            << "R1" << kOrnik << c[0] << true << c[1] << c[2] << false;
    // The usual grey 0x808080 would be hard to read on 0x008080, so a row missing from the address
    // table gets the lighter 0xD3D3D3 here, not the white of a known row.
    QTest::newRow("dark marker on a grey row: light grey text")
        << "R1" << kOrnik << 0x70 << false << 0x008080 << 0xD3D3D3 << false;
    // Markers without a colour of their own look like marker 0. Neighbours of coloured ones are
    // included, such as 0x22 beside 0x21, so a test for a range instead of exact values would
    // fail.
    for (int marker : {0x10, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x71, 0x99})
        QTest::addRow("marker 0x%x has no colour", marker)
            << "R1" << kOrnik << marker << true << 0xFFFFFF << 0 << false;
    // Neither the marker nor the absence from the address table changes a coordinator's look. Its
    // text colour stays unset and the underline sets it apart.
    for (int marker : {0, 0x41, 0x11, 0x70})
        QTest::addRow("coordinator with marker 0x%x", marker)
            << "C1" << kCoord << marker << false << 0xC0C0C0 << kNone << true;
    QTest::newRow("coordinator without serial number")
        << "" << kCoord << 0 << true << kNone << kNone << false;
    // One trailing blank is enough to make this an ordinary row, because the type is compared
    // exactly.
    QTest::newRow("type must be exact")
        << "C1" << (kCoord + u' ') << 0 << true << 0xFFFFFF << 0 << false;
}

void TestRowStyles::deviceRow() {
    QFETCH(QString, sn);
    QFETCH(QString, type);
    QFETCH(int, marker);
    QFETCH(bool, inAddressTable);
    QFETCH(int, background);
    QFETCH(int, text);
    QFETCH(bool, underline);
    // The style depends on nothing but the row, its membership and the palette passed in, so no
    // table is needed to test it.
    const RowStyle style =
        DeviceRowStyle(device(sn, type, marker), inAddressTable, DefaultMarkerColours());
    QCOMPARE(colourOr(style.background), background);
    QCOMPARE(colourOr(style.text), text);
    QCOMPARE(style.underline, underline);
}

void TestRowStyles::addressRow_data() {
    QTest::addColumn<QString>("sn");
    QTest::addColumn<bool>("inDeviceTable");
    QTest::addColumn<QString>("coordinator");
    QTest::addColumn<int>("background");
    QTest::addColumn<int>("text");
    QTest::addColumn<bool>("underline");
    // The serial number and the coordinator are both empty here. Comparing them before checking
    // for an empty number would find a match and show a nonexistent coordinator.
    QTest::newRow("no serial number") << "" << false << "" << kNone << kNone << false;
    // A known address row has no background of its own, unlike a known device row, which gets an
    // explicit white.
    QTest::newRow("in device table") << "R1" << true << "C1" << kNone << kNone << false;
    QTest::newRow("missing router") << "R9" << false << "C1" << 0xF5F5F5 << 0x808080 << false;
    QTest::newRow("coordinator") << "C1" << true << "C1" << 0xC0C0C0 << kNone << true;
    // The coordinator test has to come before the one for missing rows, or this row would turn
    // grey.
    QTest::newRow("coordinator wins over missing")
        << "C1" << false << "C1" << 0xC0C0C0 << kNone << true;
    QTest::newRow("no coordinator") << "R9" << false << "" << 0xF5F5F5 << 0x808080 << false;
}

void TestRowStyles::addressRow() {
    QFETCH(QString, sn);
    QFETCH(bool, inDeviceTable);
    QFETCH(QString, coordinator);
    QFETCH(int, background);
    QFETCH(int, text);
    QFETCH(bool, underline);
    const RowStyle style = AddressRowStyle(sn, inDeviceTable, coordinator);
    QCOMPARE(colourOr(style.background), background);
    QCOMPARE(colourOr(style.text), text);
    QCOMPARE(style.underline, underline);
}

void TestRowStyles::linkedTablesColourEachOther() {
    DeviceTable devices;
    devices.setRows({device("R1", kOrnik), device("R2", kOrnik, 0x41), device("C1", kCoord),
                     device("C2", kCoord)});
    InfoTable addresses;
    // One call links both directions: afterwards the device rows find their serial numbers among
    // these records too.
    addresses.linkDeviceTable(devices);
    // The rows exist from here on, and records fill them one at a time. Row 3 is left unfilled on
    // purpose.
    addresses.setRecordCount(4);
    addresses.setRecord(0, record(1, "R1"));
    addresses.setRecord(1, record(2, "C2"));
    addresses.setRecord(2, record(3, "R9"));
    // The fourth record has not arrived: no style.
    QCOMPARE(roles(devices, 0), (QList<int>{0xFFFFFF, 0, 0}));
    // R2 is in no address record, so it keeps the colour of 0x41 but gets grey text.
    QCOMPARE(roles(devices, 1), (QList<int>{0xF08080, 0x808080, 0}));
    // C1 has no address record either, yet being a coordinator outweighs that.
    QCOMPARE(roles(devices, 2), (QList<int>{0xC0C0C0, kNone, 1}));
    QCOMPARE(roles(addresses, 0), (QList<int>{kNone, kNone, 0}));
    // The last coordinator row of the device table is the coordinator.
    QCOMPARE(roles(addresses, 1), (QList<int>{0xC0C0C0, kNone, 1}));
    QCOMPARE(roles(addresses, 2), (QList<int>{0xF5F5F5, 0x808080, 0}));
    QCOMPARE(roles(addresses, 3), (QList<int>{kNone, kNone, 0}));
}

void TestRowStyles::eachTableRestylesWhenTheOtherChanges() {
    DeviceTable devices;
    devices.setRows({device("R1", kOrnik), device("R2", kOrnik)});
    InfoTable addresses;
    addresses.linkDeviceTable(devices);
    addresses.setRecordCount(2);
    // Both spies start after the setup, so the counts below leave out the signals caused by
    // filling and linking the tables.
    QSignalSpy devicesChanged(&devices, &DeviceTable::dataChanged);
    QSignalSpy addressesChanged(&addresses, &InfoTable::dataChanged);

    // A record arrives: the device table restyles all its rows.
    addresses.setRecord(0, record(1, "R2"));
    // One record can change the membership of any device row, so a single signal spans the table
    // down to its last row, 1. Its role list must name the background, or a view that filters by
    // role would not repaint.
    QCOMPARE(devicesChanged.size(), 1);
    QCOMPARE(devicesChanged[0][1].toModelIndex().row(), 1);
    QVERIFY(devicesChanged[0][2].value<QList<int>>().contains(RowBackgroundRole));
    QCOMPARE(roles(devices, 1), (QList<int>{0xFFFFFF, 0, 0}));
    addresses.setRecord(1, record(2, "R7"));
    QCOMPARE(roles(addresses, 1), (QList<int>{0xF5F5F5, 0x808080, 0}));

    // The router is copied into the device table: its address row loses the grey.
    addressesChanged.clear();
    DeviceRow copy;
    copy.sn = QStringLiteral("R7");
    devices.appendRow(copy);
    // Appending R7 to one table has to send a change signal from the other, because the address
    // row depends on whether its serial number is found.
    QCOMPARE(addressesChanged.size(), 1);
    QCOMPARE(roles(addresses, 1), (QList<int>{kNone, kNone, 0}));
    // Typing the coordinator type turns the address row silver.
    QVERIFY(devices.setData(devices.index(2, tcType), kCoord));
    // The second signal since the spy was cleared. Serial number membership did not change this
    // time, but the coordinator did.
    QCOMPARE(addressesChanged.size(), 2);
    QCOMPARE(roles(addresses, 1), (QList<int>{0xC0C0C0, kNone, 1}));
    // Markers change nothing in the address table.
    devices.SetRowMarker(0, 0x30);
    QCOMPARE(addressesChanged.size(), 2);

    // The address table is read again from scratch: every device row turns grey.
    devicesChanged.clear();
    addresses.clear();
    QCOMPARE(devicesChanged.size(), 1);
    // R2 was white while its record existed. With the records gone it is no longer found and turns
    // grey.
    QCOMPARE(roles(devices, 1), (QList<int>{0xF5F5F5, 0x808080, 0}));
}

// No address table is linked in this test, so the texts of ordinary rows end by saying that the
// row is missing there. A marker without a colour adds nothing in front, and a coordinator gets a
// single word whatever its marker.
void TestRowStyles::tooltipsSayWhatColoursMean_data() {
    QTest::addColumn<int>("marker");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("configuration success")
        << 0x21 << kOrnik << "Конфигурация: успешное выполнение; нет в таблице адресов";
    QTest::newRow("search failure")
        << 0x58 << kOrnik << "Поиск роутера в сети: неуспешное выполнение; нет в таблице адресов";
    QTest::newRow("data sent") << 0x60 << kOrnik
                               << "Передача данных: выдача команды; нет в таблице адресов";
    QTest::newRow("bridge") << 0x11 << kOrnik << "режим моста включен; нет в таблице адресов";
    QTest::newRow("data received") << 0x70 << kOrnik << "Прием данных; нет в таблице адресов";
    QTest::newRow("no colour") << 0x22 << kOrnik << "нет в таблице адресов";
    QTest::newRow("coordinator") << 0x41 << kCoord << "координатор";
}

void TestRowStyles::tooltipsSayWhatColoursMean() {
    QFETCH(int, marker);
    QFETCH(QString, type);
    QFETCH(QString, tooltip);
    DeviceTable devices;
    devices.setRows({device("R1", type, marker)});
    // The tooltip explains the row's colour, so it is expected in a column that has nothing to do
    // with markers.
    QCOMPARE(devices.index(0, tcMAC).data(Qt::ToolTipRole).toString(), tooltip);
}

void TestRowStyles::paletteColoursRecolourRows() {
    DeviceTable devices;
    devices.setRows(
        {device("R1", kOrnik, 0x24), device("R2", kOrnik, 0x28), device("R3", kOrnik, 0x21)});
    QSignalSpy changed(&devices, &DeviceTable::dataChanged);
    MarkerColours colours = devices.markerColours();
    // This one palette entry colours both 0x24 and 0x28, while 0x21 has its own. Rows 0 and 1 must
    // therefore change together and row 2 must not. Editing the local palette has no effect until
    // it is handed to setMarkerColours().
    colours[stConf_04] = 0x123456;
    devices.setMarkerColours(colours);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(roles(devices, 0)[0], 0x123456);
    QCOMPARE(roles(devices, 1)[0], 0x123456);
    QCOMPARE(roles(devices, 2)[0], 0xF0E68C);
    devices.setMarkerColours(colours);
    QCOMPARE(changed.size(), 1); // the same colours: nothing to repaint
}

void TestRowStyles::colourTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("colour");
    QTest::newRow("upper") << "#DEB887" << 0xDEB887;
    QTest::newRow("lower") << "#deb887" << 0xDEB887;
    // Black gives 0, which must stay distinct from a text that cannot be read.
    QTest::newRow("black") << "#000000" << 0;
    QTest::newRow("no hash") << "DEB887" << kNone;
    QTest::newRow("short") << "#DEB88" << kNone;
    QTest::newRow("long") << "#DEB8870" << kNone;
    QTest::newRow("not hex") << "#DEB8ZZ" << kNone;
    // The length is right, but a general number parser could accept the minus sign. Each of the
    // six characters has to be a hex digit.
    QTest::newRow("sign") << "#-EB887" << kNone;
    QTest::newRow("empty") << "" << kNone;
}

void TestRowStyles::colourTexts() {
    QFETCH(QString, text);
    QFETCH(int, colour);
    QCOMPARE(colourOr(RgbFromText(text)), colour);
    // Colours are written in upper case, so "#deb887" comes back as "#DEB887" and the input is
    // raised before comparing.
    if (colour != kNone) QCOMPARE(RgbText(Rgb(colour)), text.toUpper());
}

// Many cases sit where one image gives way to the next: 14 still belongs to Configuration and 15
// to Neighbourhood, 28 to Exclusion and 29 to Search. 34 is the last known value.
void TestRowStyles::indicatorItems_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("description");
    using I = IndicatorImage;
    QTest::newRow("0") << 0 << int(I::BridgeOn) << "";
    QTest::newRow("1") << 1 << int(I::BridgeOff) << "";
    QTest::newRow("2") << 2 << int(I::BridgeOn) << "режим моста включен";
    QTest::newRow("3") << 3 << int(I::BridgeOff) << "режим моста выключен";
    QTest::newRow("5") << 5 << int(I::BridgeOn) << "";
    // The value 6 occurs twice in the item list, and the lookup has to return the first entry, not
    // the one at the end.
    QTest::newRow("6 first item") << 6 << int(I::Configuration) << "";
    QTest::newRow("7") << 7 << int(I::Configuration) << "синхронный признак успешного выполнения";
    QTest::newRow("10") << 10 << int(I::Configuration)
                        << "асинхронный признак неуспешного выполнения";
    QTest::newRow("14") << 14 << int(I::Configuration) << "конфигурация роутера не определена";
    QTest::newRow("15") << 15 << int(I::Neighbourhood) << "";
    QTest::newRow("16") << 16 << int(I::Neighbourhood) << "синхронный признак успешного выполнения";
    QTest::newRow("21") << 21 << int(I::Neighbourhood)
                        << "указанный роутер отсутствует в таблице адресов";
    QTest::newRow("27") << 27 << int(I::Exclusion) << "процедура исключения уже запущена";
    QTest::newRow("28") << 28 << int(I::Exclusion)
                        << "указанный роутер отсутствует в таблице адресов";
    QTest::newRow("29") << 29 << int(I::Search) << "";
    QTest::newRow("34") << 34 << int(I::Search) << "процедура поиска роутера уже запущена";
    QTest::newRow("35 unknown") << 35 << int(I::None) << "";
    // Values below the list are treated like those above it: no image and no text, rather than an
    // index out of range.
    QTest::newRow("negative") << -1 << int(I::None) << "";
}

void TestRowStyles::indicatorItems() {
    QFETCH(int, value);
    QFETCH(int, image);
    QFETCH(QString, description);
    DeviceTable devices;
    DeviceRow row = device("R1", kOrnik);
    row.indicator = value;
    devices.setRows({row});
    const QModelIndex cell = devices.index(0, tcIndicator);
    QCOMPARE(cell.data(IndicatorImageRole).toInt(), image);
    QCOMPARE(cell.data(IndicatorTextRole).toString(), description);
    // The image and the description have roles of their own, so the display role still returns the
    // plain number.
    QCOMPARE(cell.data(Qt::DisplayRole).toInt(), value);
}

void TestRowStyles::indicatorEditSetsSix() {
    // 0..34 once each, and the second item of 6 with an image of its own.
    QCOMPARE(IndicatorItems().size(), size_t(36));
    // The values 0 to 34 make 35 entries, and the thirty-sixth repeats 6. It must stay at the end
    // so that a search from the front meets the Configuration entry first.
    QCOMPARE(IndicatorItems().back().value, 6);
    QCOMPARE(int(IndicatorItems().back().image), int(IndicatorImage::Own));
    DeviceTable devices;
    devices.setRows({device("R1", kOrnik)});
    QVERIFY(!(devices.flags(devices.index(0, tcIndicator)) & Qt::ItemIsEditable));
    // The missing editable flag stops views, not this call. The 31 is accepted as an edit but not
    // kept: the row stores kIndicatorEdited in its place.
    QVERIFY(devices.setData(devices.index(0, tcIndicator), 31));
    QCOMPARE(devices.row(0).indicator, kIndicatorEdited);
}

void TestRowStyles::keptColoursAndWidthsThatDoNotReadKeepDefaults() {
    QTemporaryDir dir;
    QFile opt(dir.filePath(QStringLiteral("Main.opt")));
    QVERIFY(opt.open(QIODevice::WriteOnly));
    // One colour and one width are usable, and the rest are wrong in different ways: too short, a
    // colour name, empty, too small, not a number, too large.
    opt.write("[General]\nstDataRec=#00FF00\nstConf=#12\nstNetLeave=red\nstDataSend=\n"
              "tcMAC=300\ntcSN=5\ntcAdr=x\ntcType=99999\n");
    // Closing writes the buffered text to disk, so the station below reads the complete file.
    opt.close();
    ScriptedPrompts prompts;
    Station station(prompts);
    station.FormCreate(dir.path());
    const MarkerColours& colours = station.table().markerColours();
    QCOMPARE(colours[stDataRec], Rgb(0x00FF00));
    // An unreadable entry falls back by itself and does not spoil its neighbours: stDataRec above
    // was taken from the same file.
    QCOMPARE(colours[stConf], Rgb(0xFAFAD2));
    QCOMPARE(colours[stNetLeave], Rgb(0xFA8072));
    QCOMPARE(colours[stDataSend], Rgb(0xDEB887));
    const auto& widths = station.settings().tableColumnWidths;
    QCOMPARE(widths[tcMAC], 300);
    // A width out of range is replaced by the default, not moved to the nearest limit: 5 gives
    // 252, and 99999 gives 130 below.
    QCOMPARE(widths[tcSN], 252);
    QCOMPARE(widths[tcAdr], 240);
    QCOMPARE(widths[tcType], 130);
    // Saved and read again, everything stays.
    QVERIFY(station.SaveSettings());
    Station next(prompts);
    next.FormCreate(dir.path());
    QCOMPARE(next.table().markerColours(), colours);
    QCOMPARE(next.settings().tableColumnWidths, widths);
}

// Styles are compared as numbers taken from model roles and no widget is created, so a core
// application is sufficient.
QTEST_GUILESS_MAIN(TestRowStyles)
#include "tst_rowstyles.moc"
