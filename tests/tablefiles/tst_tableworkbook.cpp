/*
 * Checks loading a device table from an .xls file and saving it to one. Fixture files, freshly
 * saved workbooks and a hand-built sheet go through Xls_To_cxGrid, and tables are flattened to one
 * text per row for comparison. Several loads start over ten old rows from previousRows, which
 * shows what a load replaces and what it leaves alone. Two tests also read a saved file with
 * python3-xlrd, a second reader that would expose a mistake our writer and reader share. A failed
 * load must leave the old table as it was, and a refused save the old file.
 */
#include "PythonScript.h"
#include "support/DeviceRowFixture.h"

#include "devices/DeviceTable.h"
#include "tablefiles/TableWorkbook.h"
#include "tablefiles/XlsWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// RF_TEST_DATA has to be a string literal set by the build, because it is joined to "/" at compile
// time.
const QString kData = QStringLiteral(RF_TEST_DATA "/");
const QString kCoord = QStringLiteral("Координатор");

// One row as "sn|mac|adr|alias|type|indicator|marker".
QString rowText(const DeviceRow& row) {
    // An address that is not set gives an empty field and so differs from address 0: "X|||||2|33"
    // against "X||0|||2|33".
    return QStringList{row.sn,
                       row.mac,
                       row.adr ? QString::number(*row.adr) : QString(),
                       row.alias,
                       row.type,
                       QString::number(row.indicator),
                       QString::number(row.marker)}
        .join(u'|');
}

QStringList tableText(const DeviceTable& table) {
    QStringList out;
    for (const DeviceRow& row : table.rows())
        out << rowText(row);
    return out;
}

// Ten rows that hold hidden values, so a load shows what it keeps.
std::vector<DeviceRow> previousRows() {
    // Ten is more than the rows in the files loaded over them, so old rows left at the end would
    // show too. Marker 0x21 prints as 33, hence the "|2|33" endings of many expected rows.
    std::vector<DeviceRow> rows(10);
    for (int r = 0; r < 10; ++r) {
        rows[size_t(r)].sn = QStringLiteral("OLD%1").arg(r);
        rows[size_t(r)].indicator = 2;
        rows[size_t(r)].marker = 0x21;
    }
    return rows;
}

// The cells of the first sheet as python3-xlrd reads them.
QJsonArray readWithXlrd(const QString& path) {
    // The result includes the header row, so row r of the table is found at index r + 1.
    return RunPythonJson("import json, sys, xlrd\n"
                         "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                         "print(json.dumps([s.row_values(r) for r in range(s.nrows)]))\n",
                         {path})
        .toArray();
}
} // namespace

// QTest runs the private slots as tests. A slot ending in _data fills the data rows first, and the
// slot of the same name without that ending then runs once for each row.
class TestTableWorkbook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadFixture_data();
    void loadFixture();
    void failedLoadKeepsTable_data();
    void failedLoadKeepsTable();
    void roundTrip();
    void xlrdReadsWhatWeWrite();
    void largeWorkbook();
    void extraColumnsIgnored();
    void saveFailureNamesFile();
};

void TestTableWorkbook::loadFixture_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("rows");

    // The endings 2 and 33 are those of previousRows, kept by the load. Address 0 is a real
    // address, not an unset one, and 4294967296 (2 to the power 32) would not survive a 32-bit
    // address type.
    const QStringList basic{
        "C00000001|0x 00 12 4B 00 01 02 03 01|0|0x 00 00 00 00 00 00 00 01|Координатор|2|33",
        "123456789|0x 00 12 4B 00 01 02 03 02|5|0x 00 00 00 00 00 00 12 34|ОРНИК-совместимый|2|33",
        "R00000003|0x 00 12 4B 00 01 02 03 03|7|0x 00 00 00 00 00 00 00 03|ТАВЕР 1хх/3хх|2|33",
        "R00000004|0x 00 12 4B 00 01 02 03 04|123|0x 00 00 00 00 00 00 00 "
        "04|ЗЕЛАН-совместимый|2|33",
        "R0005|0x 00 12 4B 00 01 02 03 05|4294967296|0x 00 00 00 00 00 00 00 "
        "05|ОРНИК-совместимый|2|"
        "33"};
    QTest::newRow("basic") << "devices-basic.xls" << basic;
    QTest::newRow("basic, other writer") << "devices-basic-calc.xls" << basic;
    // A serial number stored as a number loads as its plain digits, with no decimal part. Empty
    // cells clear the old text: the second row ends up without a serial number, not with "OLD1".
    QTest::newRow("numeric serial number and empty cells")
        << "devices-numeric.xls"
        << QStringList{"123456789|0x 00 12 4B 00 01 02 03 02|5|0x 00 00 00 00 00 00 00 "
                       "02|ОРНИК-совместимый|2|33",
                       "|0x 00 12 4B 00 01 02 03 09|9|||2|33",
                       "R00000003||7|0x 00 00 00 00 00 00 00 03|Координатор|2|33"};
    // Here 3 and 65 from the file replace the 2 and 33 that the rows held before.
    QTest::newRow("seven columns bring indicator and marker")
        << "devices-7cols.xls"
        << QStringList{
               "C00000001|0x 00 12 4B 00 01 02 03 01|0|0x 00 00 00 00 00 00 00 01|Координатор|3|65",
               "123456789|0x 00 12 4B 00 01 02 03 02|5|0x 00 00 00 00 00 00 12 "
               "34|ОРНИК-совместимый|3|65",
               "R00000003|0x 00 12 4B 00 01 02 03 03|7|0x 00 00 00 00 00 00 00 03|ТАВЕР "
               "1хх/3хх|3|65"};
    // Serial number 123456789 comes twice and both rows stay, in file order: a load does not
    // insist on unique numbers.
    QTest::newRow("duplicates load as they stand")
        << "devices-duplicates.xls"
        << QStringList{
               "C00000001|0x 00 12 4B 00 01 02 03 01|0|0x 00 00 00 00 00 00 00 01|Координатор|2|33",
               "123456789|0x 00 12 4B 00 01 02 03 02|5|0x 00 00 00 00 00 00 12 "
               "34|ОРНИК-совместимый|2|33",
               "123456789|0x 00 12 4B 00 01 02 03 07|8|0x 00 00 00 00 00 00 00 "
               "07|Координатор|2|33"};
    // A sheet without data rows is a successful load that empties the table, so all ten old rows
    // go.
    QTest::newRow("header only") << "devices-header-only.xls" << QStringList{};
}

void TestTableWorkbook::loadFixture() {
    QFETCH(QString, file);
    QFETCH(QStringList, rows);

    DeviceTable table;
    table.setRows(previousRows());
    QString error;
    QVERIFY2(Xls_To_cxGrid(table, kData + file, &error), qPrintable(error));
    QCOMPARE(tableText(table), rows);
    // The choices follow the loaded rows one for one, blanks and repeats included, with no
    // separate refill call here. For devices-numeric.xls they are "123456789", "" and "R00000003".
    QStringList sns;
    for (const QString& row : rows)
        sns << row.section(u'|', 0, 0);
    QCOMPARE(table.SNChoices(), sns);
}

void TestTableWorkbook::failedLoadKeepsTable_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");

    // C3 is the address column in the second data row, so a loader that wrote rows as it went
    // could have changed the table before meeting the error.
    QTest::newRow("text address") << "devices-bad-address.xls"
                                  << "в ячейке C3 значение \"восемь\" не является целым числом";
    QTest::newRow("random bytes") << "not-a-workbook.xls"
                                  << "файл не является книгой Excel 97-2003 (.xls)";
    QTest::newRow("missing file") << "no-such-file.xls"
                                  << "файл не найден";
}

void TestTableWorkbook::failedLoadKeepsTable() {
    QFETCH(QString, file);
    QFETCH(QString, reason);

    DeviceTable table;
    table.setRows(previousRows());
    // Done before the copies are taken, so that a failed load which touched the choices can be
    // noticed.
    table.RefillSNChoices();
    const QStringList before = tableText(table);
    const QStringList choices = table.SNChoices();
    QString error;
    QVERIFY(!Xls_To_cxGrid(table, kData + file, &error));
    // Both placeholders are filled by one arg call, so a percent sign in the path is not taken for
    // a placeholder.
    QCOMPARE(error, QStringLiteral("Не удалось загрузить таблицу соответствия из файла \"%1\": %2")
                        .arg(kData + file, reason));
    QCOMPARE(tableText(table), before);
    QCOMPARE(table.SNChoices(), choices);
}

void TestTableWorkbook::roundTrip() {
    DeviceTable table;
    // Rows at the limits: one with nothing set, negative addresses, the smallest qint64 and 2 to
    // the power 53 plus 1. A double cannot hold that last one (9007199254740993 would come back as
    // 9007199254740992), so the file has to keep such an address in a form that loses no digits.
    table.setRows(
        {device("C00000001", "0x 00 12 4B 00 01 02 03 01", 0, "0x 00 00 00 00 00 00 00 01", kCoord),
         device("", "", {}, "", ""),
         device("R2", "", -17, "", QString(9000, QChar(u'Ж'))), // split over records
         device("R3", "0x 00 12 4B 00 01 02 03 03", (qint64(1) << 53) + 1, "", kOrnik),
         device("R4", "", std::numeric_limits<qint64>::min(), "", kOrnik),
         device("C00000001", "", 4294967296, "", kCoord)});
    QTemporaryDir dir;
    const QString path = dir.filePath("roundtrip.xls");
    QString error;
    QVERIFY2(SaveTableToXls(table, path, &error), qPrintable(error));
    // Loaded over a longer table: blank cells clear what its rows held, and the columns the
    // sheet lacks (indicator, marker) keep theirs.
    DeviceTable loaded;
    loaded.setRows(previousRows());
    QVERIFY2(Xls_To_cxGrid(loaded, path, &error), qPrintable(error));
    // The saved rows become the expected ones once they carry the indicator and marker of
    // previousRows. Six rows are loaded over ten, so the comparison also fails if any of the last
    // four old rows remain.
    std::vector<DeviceRow> expected = table.rows();
    for (DeviceRow& row : expected) {
        row.indicator = 2;
        row.marker = 0x21;
    }
    table.setRows(std::move(expected));
    QCOMPARE(tableText(loaded), tableText(table));
}

void TestTableWorkbook::xlrdReadsWhatWeWrite() {
    DeviceTable table;
    QString error;
    QVERIFY(Xls_To_cxGrid(table, kData + "devices-basic.xls", &error));
    table.setRows([&] {
        auto rows = table.rows();
        rows.push_back(device("R6", "", {}, "", "")); // blank cells read as empty texts
        rows.push_back(device("R7", "", -3, "", QString(9000, u'Ж'))); // split over records
        return rows;
    }());
    QTemporaryDir dir;
    const QString path = dir.filePath("xlrd.xls");
    QVERIFY2(SaveTableToXls(table, path, &error), qPrintable(error));

    const QJsonArray sheet = readWithXlrd(path);
    // Five fixture rows and the two added ones make seven, so xlrd has to see eight rows with the
    // header.
    QCOMPARE(sheet.size(), table.rowCount() + 1);
    QCOMPARE(sheet[0].toArray().toVariantList(),
             (QVariantList{"Серийный номер", "MAC-адрес", "Адрес", "Имя", "Тип счетчика"}));
    for (int r = 0; r < table.rowCount(); ++r) {
        const DeviceRow& row = table.row(r);
        // xlrd returns numeric cells as floats, so the address is compared as a double. The
        // addresses used here, up to 4294967296, convert exactly.
        const QVariant adr = row.adr ? QVariant(double(*row.adr)) : QVariant(QString());
        QCOMPARE(sheet[r + 1].toArray().toVariantList(),
                 (QVariantList{row.sn, row.mac, adr, row.alias, row.type}));
    }
}

void TestTableWorkbook::largeWorkbook() {
    // Unique long texts make the file larger than the 109 FAT sectors the header can list.
    std::vector<DeviceRow> rows;
    // The number at the end makes each text different, so the file cannot shrink by storing equal
    // texts once.
    for (int r = 0; r < 30000; ++r)
        rows.push_back(
            device(QString::number(r), "", r, "", QString(100, u'Т') + QString::number(r)));
    DeviceTable table;
    table.setRows(std::move(rows));
    QTemporaryDir dir;
    const QString path = dir.filePath("large.xls");
    QString error;
    QVERIFY2(SaveTableToXls(table, path, &error), qPrintable(error));
    // A FAT sector of 512 bytes lists 128 sectors, so 109 of them cover 109 * 128 * 512 = 7143424
    // bytes. If the file were no larger than this, the test would no longer reach the case it is
    // meant for.
    QVERIFY(QFileInfo(path).size() > 109 * 128 * 512);
    DeviceTable loaded;
    QVERIFY2(Xls_To_cxGrid(loaded, path, &error), qPrintable(error));
    QCOMPARE(tableText(loaded), tableText(table));
    const QJsonArray sheet = readWithXlrd(path);
    // 30000 rows and the header. Index 30000 is the last row, made with r = 29999, and its column
    // 4 is the type.
    QCOMPARE(sheet.size(), 30001);
    QCOMPARE(sheet[30000].toArray()[4].toString(), QString(100, u'Т') + "29999");
}

void TestTableWorkbook::extraColumnsIgnored() {
    // Columns beyond G are ignored; a numeric text in the address column is a number.
    const SheetRows sheet{
        {"SN", "MAC", "Adr", "Alias", "Type", "Ind", "Marker", "H", "I"},
        {"R1", "", " 42 ", "", "", 3.0, 65.0, "восемь", 1.5},
        {"R2", QVariant(), 7.0, QVariant(), "x", QVariant(), 0x11, QVariant(), "z"}};
    QTemporaryDir dir;
    const QString path = dir.filePath("wide.xls");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // SaveTableToXls writes just the five device columns, so a sheet this wide is built by calling
    // the writer directly.
    file.write(BuildXlsWorkbook(sheet));
    // Closing flushes the buffered bytes, which the load below needs to find on disk.
    file.close();
    DeviceTable table;
    QString error;
    QVERIFY2(Xls_To_cxGrid(table, path, &error), qPrintable(error));
    // The blanks around " 42 " are dropped, and columns F and G give 3 and 65. The blank indicator
    // of R2 comes out as 0, as the table was empty before, and marker 0x11 prints as 17.
    QCOMPARE(tableText(table), (QStringList{"R1||42|||3|65", "R2||7||x|0|17"}));
}

void TestTableWorkbook::saveFailureNamesFile() {
    DeviceTable table;
    table.setRows({device("R1", "", 1, "", "")});
    const QString path = QStringLiteral("/nonexistent-folder/t.xls");
    QString error;
    QVERIFY(!SaveTableToXls(table, path, &error));
    // Only the start is compared, up to the path and the colon; the reason that follows is left
    // open.
    QVERIFY2(
        error.startsWith("Не удалось сохранить таблицу соответствия в файл \"" + path + "\": "),
        qPrintable(error));

    // A text our reader could not read back is refused and the old file stays.
    QTemporaryDir dir;
    const QString kept = dir.filePath("kept.xls");
    QVERIFY(SaveTableToXls(table, kept, &error));
    const QByteArray before = [&] {
        QFile file(kept);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // One character over the limit. The type is the fifth column and the first data row is sheet
    // row 2, hence E2 in the message.
    table.setRows({device("R1", "", 1, "", QString(32768, u'Ж'))});
    QVERIFY(!SaveTableToXls(table, kept, &error));
    QVERIFY2(error.endsWith("в ячейке E2 текст длиннее 32767 знаков"), qPrintable(error));
    // The refused save must neither truncate nor replace the file, so its bytes are compared, not
    // just its cells.
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

// No window system is needed, as this main sets up a QCoreApplication. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestTableWorkbook)
#include "tst_tableworkbook.moc"
