/*
 * Checks reading and writing of device tables as .xls, .xlsx and .csv against fixtures,
 * hand-written bytes and workbooks handled by Python libraries. Tables are mostly compared as
 * text, one line per row, so a difference shows up as readable values. Python scripts either make
 * input files or report as JSON what another reader finds in a file saved here. Beyond the values,
 * the tests fix the wording and limits of the load report, and require that a refused file leaves
 * the table, its choices and the report as they were.
 */
#include "PythonScript.h"
#include "support/DeviceRowFixture.h"
#include "tablefiles/CsvTable.h"

#include "devices/DeviceTable.h"
#include "tablefiles/LoadReport.h"
#include "tablefiles/TableFiles.h"
#include "tablefiles/XlsReader.h"
#include "tablefiles/XlsxReader.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kData = QStringLiteral(RF_TEST_DATA "/");

// The visible columns of a row as "sn|mac|adr|alias|type".
QString rowText(const DeviceRow& row) {
    // An absent address gives an empty field, while address 0 gives "0", so the two cannot be
    // mistaken for each other in a comparison.
    return QStringList{row.sn, row.mac, row.adr ? QString::number(*row.adr) : QString(), row.alias,
                       row.type}
        .join(u'|');
}

QStringList tableText(const DeviceTable& table) {
    QStringList out;
    for (const DeviceRow& row : table.rows())
        out << rowText(row);
    return out;
}

// A failed check here marks the test as failed but returns only from this helper; the calling test
// goes on with its next line.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives empty bytes, so comparing them with expected contents
    // fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// For loads that should succeed: the reason for a failure goes to the test output, and the caller
// may leave out the report. Tests that expect a refusal call LoadTableFile themselves, because
// they compare the error text.
bool load(DeviceTable& table, const QString& path, LoadReport* report = nullptr) {
    LoadReport ignored;
    QString error;
    const bool loaded = LoadTableFile(table, path, report ? report : &ignored, &error);
    if (!loaded) qWarning() << error;
    return loaded;
}

// Ends in a plain "\n"; where Windows line ends are wanted, the tests replace it with "\r\n".
const QString kCaptionsLine = QStringLiteral("Серийный номер;MAC-адрес;Адрес;Имя;Тип счетчика\n");
const QString kMacForm = QStringLiteral("не в виде \"0x\" и восьми пар шестнадцатеричных цифр");

// A workbook written by openpyxl: shared strings, numbers, an empty row; then one cell turned
// into an inline string of two runs, as other writers store text.
const char* kOpenpyxlWrites = R"(
import openpyxl, re, sys, zipfile
path = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Серийный номер", "MAC-адрес", "Адрес", "Имя", "Тип счетчика"])
ws.append(["C00000001", "0x 00 12 4B 00 01 02 03 01", 0, "0x 00 00 00 00 00 00 00 01", "Координатор"])
ws.append([123456789, None, 5, None, "ОРНИК-совместимый"])
ws.append(["R3", "0x 00 12 4B 00 01 02 03 03", 4294967296, None, None])
ws.append([None, None, None, None, None])
ws.append(["INLINE", None, 7.0, None, "x"])
wb.save(path)
with zipfile.ZipFile(path) as z:
    parts = {name: z.read(name) for name in z.namelist()}
sheet = parts["xl/worksheets/sheet1.xml"].decode()
sheet, n = re.subn(r'<c r="A6"[^>]*>.*?</c>',
    '<c r="A6" t="inlineStr"><is><r><t>ЖИН</t></r><r><t xml:space="preserve"> 2</t></r></is></c>',
    sheet)
assert n == 1
parts["xl/worksheets/sheet1.xml"] = sheet.encode()
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in parts.items():
        z.writestr(name, data)
print("[]")
)";

// Every cell of the first sheet as openpyxl reads it: [value, data type], and the text
// columns' number format and the widths of columns A to E.
const char* kOpenpyxlReads = R"(
import json, openpyxl, sys
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
cells = [[[c.value, c.data_type] for c in row] for row in ws.iter_rows()]
print(json.dumps({"cells": cells,
                  "formats": [ws.cell(row=2, column=c).number_format for c in range(1, 6)],
                  "widths": [ws.column_dimensions[l].width for l in "ABCDE"]}))
)";

// Cell by cell, the .xls as xlrd reads it against the .xlsx as openpyxl reads it (read-only).
const char* kCompareWithXlrd = R"(
import json, openpyxl, sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
rows = list(openpyxl.load_workbook(sys.argv[2], read_only=True).worksheets[0].iter_rows(values_only=True))
differ = 0
for r in range(s.nrows):
    ours = [("" if v is None else v) for v in (rows[r] if r < len(rows) else ())]
    theirs = s.row_values(r)
    ours += [""] * (len(theirs) - len(ours))
    differ += sum(1 for a, b in zip(theirs, ours) if a != b or type(a) is str and type(b) is not str)
print(json.dumps([s.nrows, len(rows), differ]))
)";

// A deflated worksheet that unpacks to 300 MB of blanks.
const char* kZipBomb = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("xl/workbook.xml", '<workbook><sheets><sheet name="a" sheetId="1"/></sheets></workbook>')
    with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as part:
        part.write(b"<worksheet><sheetData>")
        block = b" " * (1 << 20)
        for _ in range(300):
            part.write(block)
        part.write(b"</sheetData></worksheet>")
print("[]")
)";

// A small workbook whose shared strings declare an entity of 4,000 characters in a DTD and
// refer to it 100,000 times: expanded, 400 million characters.
const char* kEntityBomb = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("xl/workbook.xml", '<workbook><sheets><sheet name="a" sheetId="1"/></sheets></workbook>')
    z.writestr("xl/sharedStrings.xml", '<!DOCTYPE sst [<!ENTITY e "' + "x" * 4000 + '">]>'
               '<sst><si><t>' + "&e;" * 100000 + '</t></si></sst>')
    z.writestr("xl/worksheets/sheet1.xml",
               '<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>')
print("[]")
)";

// A shared string nested a million elements deep, and a cell naming a string that is not there.
const char* kDeepString = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("xl/workbook.xml", '<workbook><sheets><sheet name="a" sheetId="1"/></sheets></workbook>')
    z.writestr("xl/sharedStrings.xml",
               '<sst><si>' + "<r>" * 1000000 + "<t>x</t>" + "</r>" * 1000000 + '</si></sst>')
    z.writestr("xl/worksheets/sheet1.xml",
               '<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>5</v></c></row></sheetData></worksheet>')
print("[]")
)";

// A small workbook with one cell in the sheet's last row.
const char* kFarRow = R"(
import openpyxl, sys
wb = openpyxl.Workbook()
wb.active["A1"] = "Серийный номер"
wb.active["A1048576"] = "R1"
wb.save(sys.argv[1])
print("[]")
)";

// Refused files that a script makes, by their names.
const QHash<QString, const char*> kMadeByPython{{QStringLiteral("bomb.xlsx"), kZipBomb},
                                                {QStringLiteral("entities.xlsx"), kEntityBomb},
                                                {QStringLiteral("far.xlsx"), kFarRow},
                                                {QStringLiteral("deep.xlsx"), kDeepString}};
} // namespace

// Each _data method feeds the test of the same name, which runs once per row. The tests share no
// members, and each one makes its own tables and temporary folder, so they can run alone or in any
// order.
class TestTableFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void otherWritersGiveTheSameTable();
    void roundTripThroughFormats_data();
    void roundTripThroughFormats();
    void openpyxlWorkbookLoads();
    void openpyxlReadsOurs();
    void largeFixtureConvertedToXlsx();
    void csvLoads_data();
    void csvLoads();
    void csvSaved();
    void reportOfBadRows();
    void reportOfConversions();
    void refusedFilesKeepTable_data();
    void refusedFilesKeepTable();
    void boundedUnpacking();
    void unknownSaveFormat();
};

void TestTableFormats::otherWritersGiveTheSameTable() {
    // The .xls fixture, and the same table written by openpyxl and by Python's csv module.
    DeviceTable xls;
    QVERIFY(load(xls, kData + "devices-basic.xls"));
    QCOMPARE(xls.rowCount(), 5);
    for (const char* name : {"devices-basic-openpyxl.xlsx", "devices-basic-comma.csv"}) {
        DeviceTable other;
        LoadReport report;
        // The report must be empty as well: equal rows are not enough if the loader had to change
        // or question a value on the way.
        QVERIFY(load(other, kData + QLatin1String(name), &report));
        QCOMPARE(tableText(other), tableText(xls));
        QCOMPARE(report.lines(), QStringList{});
    }
}

void TestTableFormats::roundTripThroughFormats_data() {
    QTest::addColumn<QString>("fixture");
    QTest::newRow("basic") << "devices-basic.xls";
    QTest::newRow("numeric and empty cells") << "devices-numeric.xls";
    QTest::newRow("duplicates") << "devices-duplicates.xls";
    QTest::newRow("seven columns") << "devices-7cols.xls";
}

// Passes one table along a chain of files: it is saved as .xlsx, that file is loaded and saved as
// .csv, and that one is loaded and saved as .xls. A value damaged by any reader or writer stays
// damaged and is caught at the next comparison with the original.
void TestTableFormats::roundTripThroughFormats() {
    QFETCH(QString, fixture);
    DeviceTable original;
    QVERIFY(load(original, kData + fixture));
    QVERIFY(original.rowCount() > 0);
    // Texts that need quoting in CSV and leading zeros that a number would lose.
    std::vector<DeviceRow> rows = original.rows();
    rows.push_back(device("012345678", "", -17, "", "a;b,\"c\"\r\nd"));
    // 2^62 + 1 is 4611686018427387905; a double has 53 bits of precision and would turn it into
    // ...904. "_x0041_" looks like the escape that .xlsx uses for the letter A, so it must be
    // written and read in a way that keeps it as seven characters.
    rows.push_back(device("", "", (qint64(1) << 62) + 1, "_x0041_", "Ж\tё"));
    original.setRows(rows);

    QTemporaryDir dir;
    QString error;
    QString previous;
    for (const char* name : {"t.xlsx", "t.csv", "t.xls"}) {
        const QString path = dir.filePath(QLatin1String(name));
        DeviceTable step;
        // The first pass has no file to load yet and takes the rows straight from the original
        // table.
        if (previous.isEmpty())
            step.setRows(original.rows());
        else
            QVERIFY(load(step, previous));
        QCOMPARE(tableText(step), tableText(original));
        QVERIFY2(SaveTableFile(step, path, u';', &error), qPrintable(error));
        previous = path;
    }
    DeviceTable last;
    // The loop compares what it loads before saving, so the .xls written last is checked only
    // here.
    QVERIFY(load(last, previous));
    QCOMPARE(tableText(last), tableText(original));
}

void TestTableFormats::openpyxlWorkbookLoads() {
    QTemporaryDir dir;
    const QString path = dir.filePath("openpyxl.xlsx");
    // The script prints an empty JSON array as its last step, after its own assertion that exactly
    // one cell was rewritten; an array here means that it ran to the end.
    QVERIFY(RunPythonJson(kOpenpyxlWrites, {path}).isArray());
    DeviceTable table;
    // Nine blank rows stand in the table beforehand; the load has to replace them, so exactly five
    // rows may remain.
    table.setRows(std::vector<DeviceRow>(9));
    LoadReport report;
    QVERIFY(load(table, path, &report));
    QCOMPARE(tableText(table),
             (QStringList{"C00000001|0x 00 12 4B 00 01 02 03 01|0|0x 00 00 00 00 00 00 00 "
                          "01|Координатор",
                          "123456789||5||ОРНИК-совместимый",
                          "R3|0x 00 12 4B 00 01 02 03 03|4294967296||", "||||", "ЖИН 2||7||x"}));
    // The empty row between two filled ones counts as a row, which keeps later rows at their
    // places.
    QCOMPARE(report.rowsLoaded, 5);
    // Rows are numbered as in the file, where the captions are row 1, so the second device is in
    // row 3. A number in the serial number column is worth a remark, while numbers in the address
    // column are expected and pass without one.
    QCOMPARE(report.lines(),
             QStringList{"Строка 3, столбец \"Серийный номер\": число 123456789 взято как текст "
                         "\"123456789\"; значение изменено"});
}

void TestTableFormats::openpyxlReadsOurs() {
    DeviceTable table;
    // The rows cover a serial number with leading zeros, a row with nothing but a serial number,
    // and an address of 19 digits.
    table.setRows({device("012345678", "0x 00 12 4B 00 01 02 03 01", 5,
                          "0x 00 00 00 00 00 00 00 01", "Координатор"),
                   device("R2", "", {}, "", ""),
                   device("000000001", "", 1234567890123456789, "0x 00 00 00 00 00 00 00 02",
                          "ОРНИК-совместимый")});
    QTemporaryDir dir;
    const QString path = dir.filePath("ours.xlsx");
    QString error;
    QVERIFY2(SaveTableFile(table, path, u';', &error), qPrintable(error));
    const QJsonObject read = RunPythonJson(kOpenpyxlReads, {path}).toObject();
    const QJsonArray cells = read["cells"].toArray();
    QCOMPARE(cells.size(), 4);
    // Turns one row of cells into "value:type" parts joined by '|'. Numbers are printed without
    // decimals, and an empty cell comes as JSON null, which gives an empty text. openpyxl reports
    // the type n for numbers and for empty cells, s for text, so "5:n" is a number and ":n" an
    // empty cell.
    const auto row = [&](int r) {
        QStringList out;
        for (const QJsonValue& cell : cells[r].toArray()) {
            const QJsonArray pair = cell.toArray();
            out << (pair[0].isDouble() ? QString::number(pair[0].toDouble(), 'f', 0)
                                       : pair[0].toString()) +
                       u':' + pair[1].toString();
        }
        return out.join(u'|');
    };
    QCOMPARE(row(0), "Серийный номер:s|MAC-адрес:s|Адрес:s|Имя:s|Тип счетчика:s");
    QCOMPARE(row(1), "012345678:s|0x 00 12 4B 00 01 02 03 01:s|5:n|0x 00 00 00 00 00 00 00 "
                     "01:s|Координатор:s");
    QCOMPARE(row(2), "R2:s|:n|:n|:n|:n");
    // Beyond 15 digits a spreadsheet number loses digits: such an address goes as text.
    QCOMPARE(row(3), "000000001:s|:n|1234567890123456789:s|0x 00 00 00 00 00 00 00 "
                     "02:s|ОРНИК-совместимый:s");
    // "@" is the spreadsheet format for text. It keeps a serial number such as 012345678 from
    // being taken as a number when someone edits the cell; the address column alone stays General.
    QCOMPARE(read["formats"].toArray().toVariantList(),
             (QVariantList{"@", "@", "General", "@", "@"}));
    const QJsonArray widths = read["widths"].toArray();
    // A MAC address such as "0x 00 12 4B 00 01 02 03 01" has 26 characters: "0x" and eight times a
    // space and two digits. The column must show all of it without being much wider.
    QVERIFY2(widths[1].toDouble() >= 26 && widths[1].toDouble() <= 30,
             qPrintable(QString::number(widths[1].toDouble())));
    // The first column has to fit its caption, which at 14 characters is longer than the serial
    // numbers below it.
    QVERIFY(widths[0].toDouble() >= QStringLiteral("Серийный номер").size());
}

void TestTableFormats::largeFixtureConvertedToXlsx() {
    const QString source = kData + "devices-10000.xls";
    DeviceTable table;
    QVERIFY(load(table, source));
    QTemporaryDir dir;
    const QString path = dir.filePath("devices-10000.xlsx");
    QString error;
    QVERIFY2(SaveTableFile(table, path, u';', &error), qPrintable(error));
    // The caption row and 10000 devices make 10001 rows on both sides, and no cell may differ. The
    // script takes an empty cell as an empty text, and also counts a text that came back as
    // another type.
    QCOMPARE(RunPythonJson(kCompareWithXlrd, {source, path}).toArray().toVariantList(),
             (QVariantList{10001, 10001, 0}));
}

// Each row gives the bytes of a file and the table expected from them. No separator is passed to
// the loader, so it has to find it from the contents. Captions such as "a" or "h" load too:
// columns are taken by position, not by name.
void TestTableFormats::csvLoads_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("byte-order mark, semicolons, Windows line ends")
        << QByteArray("\xEF\xBB\xBF") + kCaptionsLine.toUtf8().replace("\n", "\r\n") +
               "R1;0x 00 12 4B 00 01 02 03 01;5;;Координатор\r\nR2;;6;;x\r\n"
        << QStringList{"R1|0x 00 12 4B 00 01 02 03 01|5||Координатор", "R2||6||x"};
    // A doubled quote inside quotes stands for one quote, and a line break inside quotes belongs
    // to the field. The three lines after the captions' line end thus hold a single device row.
    QTest::newRow("commas, quotes around separators, quotes and line breaks")
        << QByteArray("a,b,c,d,e\n\"R,1\",\"0x \"\"q\"\"\",7,\"line1\nline2\",t\n")
        << QStringList{"R,1|0x \"q\"|7|line1\nline2|t"};
    QTest::newRow("tabs, no line end at the end")
        << QByteArray("a\tb\tc\td\te\nR1\t\t8\t\tx") << QStringList{"R1||8||x"};
    QTest::newRow("leading zeros stay")
        << QByteArray("SN;MAC;Adr\n012345678;;1\n") << QStringList{"012345678||1||"};
    // The blank line between R1 and R3 becomes a row without values, while the two blank lines
    // after R3 add nothing, so three rows result.
    QTest::newRow("an empty line inside is an empty row; trailing ones are none")
        << QByteArray("h;h\nR1;;1\n\nR3;;3\n\n\n") << QStringList{"R1||1||", "||||", "R3||3||"};
    // The caption line has two semicolons, both inside quotes, and two commas outside them. Only
    // the commas may count, so R1 and the address 2 end up in the first and third columns.
    QTest::newRow("separators inside a quoted caption do not count")
        << QByteArray("\"a;b;c\",d,e\nR1,,2\n") << QStringList{"R1||2||"};
    QTest::newRow("without byte-order mark")
        << QByteArray("СН;МАК\nЖ1;\n") << QStringList{"Ж1||||"};
    QTest::newRow("header only") << kCaptionsLine.toUtf8() << QStringList{};
    // A field holding only a space counts as no address here and is not refused as text that is no
    // number.
    QTest::newRow("quoted empty fields and a blank address")
        << QByteArray("a;b;c\n\"\";\"\";\" \"\n") << QStringList{"||||"};
}

void TestTableFormats::csvLoads() {
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, rows);
    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    writeFile(path, csv);
    DeviceTable table;
    // Four blank rows stand in the table first, so the header-only case also shows that loading a
    // file without devices empties it.
    table.setRows(std::vector<DeviceRow>(4));
    QVERIFY(load(table, path));
    QCOMPARE(tableText(table), rows);
    // The load has to refill the serial number choices too, with one entry per row, including rows
    // whose serial number is empty.
    QCOMPARE(table.SNChoices().size(), rows.size());
}

void TestTableFormats::csvSaved() {
    DeviceTable table;
    table.setRows({device("012345678", "0x 00 12 4B 00 01 02 03 01", 5, "", "a;b \"c\""),
                   device("R2", "", std::numeric_limits<qint64>::min(), "", "x,y\ny")});
    QTemporaryDir dir;
    QString error;
    QVERIFY(SaveTableFile(table, dir.filePath("semi.csv"), u';', &error));
    // Lines end in "\r\n", but the line break inside the quoted field stays a bare "\n": the
    // writer must not change the contents of a field.
    QCOMPARE(readFile(dir.filePath("semi.csv")),
             QByteArray("\xEF\xBB\xBF") + kCaptionsLine.toUtf8().replace("\n", "\r\n") +
                 "012345678;0x 00 12 4B 00 01 02 03 01;5;;\"a;b \"\"c\"\"\"\r\n"
                 "R2;;-9223372036854775808;;\"x,y\ny\"\r\n");
    QVERIFY(SaveTableFile(table, dir.filePath("tab.csv"), u'\t', &error));
    // Splitting at "\n" leaves the "\r" of the line end on the piece. The alias is empty, hence
    // two tabs in a row, and the type stays quoted because of the quotes it contains.
    QCOMPARE(readFile(dir.filePath("tab.csv")).split('\n')[1],
             QByteArray("012345678\t0x 00 12 4B 00 01 02 03 01\t5\t\t\"a;b \"\"c\"\"\"\r"));
    DeviceTable loaded;
    QVERIFY(load(loaded, dir.filePath("tab.csv")));
    QCOMPARE(tableText(loaded), tableText(table));
}

void TestTableFormats::reportOfBadRows() {
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.csv");
    // With the captions as row 1, C1 is in row 2 and the two R1 devices in rows 3 and 4. The first
    // R1 has a MAC address of seven pairs instead of eight; the second has lower-case digits in
    // its MAC address, which are accepted.
    writeFile(path, (kCaptionsLine +
                     "C1;0x 00 12 4B 00 01 02 03 01;0;0x 00 00 00 00 00 00 00 01;Координатор\n"
                     "R1;0x 00 12 4B 00 01 02 03;5;;ОРНИК-совместимый\n"
                     "R1;0x 00 12 4b 00 01 02 03 04; 7 ;0x 1;Координатор\n"
                     "R1234567890;;8;;\n"
                     ";;9;;\n"
                     ";;10;;\n")
                        .toUtf8());
    DeviceTable table;
    LoadReport report;
    QVERIFY(load(table, path, &report));
    QCOMPARE(table.rowCount(), 6);
    QCOMPARE(report.rowsLoaded, 6);
    // Remarks come in file order and, within a row, in column order. Row 4 alone gives four of the
    // six. The two rows without a serial number give none: empty serial numbers are not duplicates
    // of each other, and empty MAC addresses and names are not malformed.
    QCOMPARE(report.lines(),
             (QStringList{
                 "Строка 3, столбец \"MAC-адрес\": MAC-адрес " + kMacForm + "; загружено как есть",
                 "Строка 4, столбец \"Серийный номер\": Данный серийный номер уже задан (строка "
                 "3); загружено как есть",
                 "Строка 4, столбец \"Адрес\": текст \" 7 \" взят как число 7; значение изменено",
                 "Строка 4, столбец \"Имя\": имя " + kMacForm + "; загружено как есть",
                 "Строка 4, столбец \"Тип счетчика\": Координатор уже задан (строка 2); "
                 "загружено как есть",
                 "Строка 5, столбец \"Серийный номер\": серийный номер длиннее 9 знаков; "
                 "загружено как есть"}));
    QCOMPARE(report.summary(),
             "Таблица соответствия загружена из файла \"" + path + "\": строк 6, замечаний 6");
    QVERIFY(report.text().startsWith(report.summary() + "\nСтрока 3, "));

    // Past the first thousand, remarks are only counted: two a row (a bad MAC and a bad name)
    // over 1,500 rows.
    QByteArray many = kCaptionsLine.toUtf8();
    // Serial numbers and addresses differ from row to row, so the only remarks are those for the
    // MAC address and the name: 1500 rows give 3000.
    for (int r = 0; r < 1500; ++r)
        many += "R" + QByteArray::number(r) + ";0x 1;" + QByteArray::number(r) + ";0x 2;\n";
    writeFile(path, many);
    QVERIFY(load(table, path, &report));
    QCOMPARE(report.rowsLoaded, 1500);
    QCOMPARE(int(report.remarks.size()), kMaxLoadRemarks);
    // Two remarks a row fill the limit of 1000 after 500 devices, and with the captions in row 1
    // the 500th device is in row 501.
    QCOMPARE(report.remarks.back().fileRow, 501);
    // One line per kept remark and a closing line for the rest: 3000 - 1000 = 2000.
    QCOMPARE(report.lines().size(), kMaxLoadRemarks + 1);
    QCOMPARE(report.lines().last(), "и ещё 2000");
    // The summary gives the full number of remarks, not just the number kept.
    QVERIFY(report.summary().endsWith(": строк 1500, замечаний 3000"));
}

void TestTableFormats::reportOfConversions() {
    // The .xls fixtures: a number as serial number; duplicates kept as they stand.
    DeviceTable table;
    LoadReport report;
    QVERIFY(load(table, kData + "devices-numeric.xls", &report));
    QCOMPARE(report.lines(),
             QStringList{"Строка 2, столбец \"Серийный номер\": число 123456789 взято как текст "
                         "\"123456789\"; значение изменено"});
    // The same report object serves all the loads in this test. Each expected list holds only the
    // remarks of its own file, so a load must replace the earlier contents and not add to them.
    QVERIFY(load(table, kData + "devices-duplicates.xls", &report));
    QCOMPARE(report.lines(),
             (QStringList{"Строка 4, столбец \"Серийный номер\": Данный серийный номер уже задан "
                          "(строка 3); загружено как есть",
                          "Строка 4, столбец \"Тип счетчика\": Координатор уже задан (строка 2); "
                          "загружено как есть"}));
    QVERIFY(load(table, kData + "devices-basic.xls", &report));
    QCOMPARE(report.lines(), QStringList{});
    QCOMPARE(report.rowsLoaded, 5);

    // Columns beyond the seventh are left out, and said so.
    QTemporaryDir dir;
    // Nine captions, a to i, make columns A to I. A to G are loaded, and the remark names the
    // whole sheet once instead of each row that has values beyond G.
    writeFile(dir.filePath("wide.csv"), "a;b;c;d;e;f;g;h;i\nR1;;1;;;0;0;x;y\n");
    QVERIFY(load(table, dir.filePath("wide.csv"), &report));
    QCOMPARE(report.lines(), QStringList{"Лист: столбцы после G не загружены (в листе "
                                         "столбцов: 9); не загружено"});
}

// Each row names a file, its bytes and the end of the error message expected. The name matters
// twice: its extension selects the reader, and it tells the test whether the contents are cut from
// a good workbook, made by a script or written from the bytes given here.
void TestTableFormats::refusedFilesKeepTable_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: made below
    QTest::addColumn<QString>("reason");

    QTest::newRow("truncated .xlsx") << "cut.xlsx" << QByteArray() << "файл повреждён или обрезан";
    QTest::newRow("zip bomb") << "bomb.xlsx" << QByteArray()
                              << "книга после распаковки больше 256 МБ";
    // Row 1 has the captions, so 10000 empty rows reach down to row 10001, and the next empty one,
    // row 10002, is over the limit. The error names that row and not row 20002, where the R1
    // device stands.
    QTest::newRow("CSV with a far row")
        << "far.csv" << QByteArray("a;b\n" + QByteArray(20000, '\n') + "R1;1\n")
        << "в листе больше 10000 пустых строк (строка 10002)";
    // The filled cell is in row 1048576, yet the error names the same row as for CSV: the limit on
    // empty rows is the same for both formats.
    QTest::newRow(".xlsx with a far row")
        << "far.xlsx" << QByteArray() << "в листе больше 10000 пустых строк (строка 10002)";
    QTest::newRow("entities declared in a DTD")
        << "entities.xlsx" << QByteArray() << "файл повреждён или обрезан";
    // The error is about cell A1, which asks for string 5 while the file has only one. The nesting
    // of the shared string must therefore not be what ends the load, nor may it exhaust the stack.
    QTest::newRow("elements nested a million deep")
        << "deep.xlsx" << QByteArray()
        << "файл повреждён: ячейка A1 ссылается на строку, которой нет";
    QTest::newRow("no zip") << "text.xlsx" << QByteArray("Серийный номер;MAC\n1;2\n")
                            << "файл не является книгой Excel (.xlsx)";
    QTest::newRow("random bytes with .xlsx name")
        << "random.xlsx" << readFile(kData + "not-a-workbook.xls")
        << "файл не является книгой Excel (.xlsx)";
    QTest::newRow("CSV with an open quote")
        << "open.csv" << QByteArray("a;b\nR1;\"open\nmore\n") << "в строке 2 не закрыта кавычка";
    // D0 starts a two-byte sequence in UTF-8, but C1 cannot continue it, so the bytes are invalid
    // whatever follows.
    QTest::newRow("CSV not in UTF-8")
        << "cp1251.csv" << QByteArray("a;b\n\xD0\xC1\xFF;1\n") << "файл CSV не в кодировке UTF-8";
    // An address that is no number refuses the whole file, unlike a malformed MAC address or name,
    // which loads with a remark.
    QTest::newRow("CSV with a text address")
        << "text.csv" << QByteArray("a;b;c\nR1;;восемь\n")
        << "в ячейке C2 значение \"восемь\" не является целым числом";
}

void TestTableFormats::refusedFilesKeepTable() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QString error;
    // Saves a good workbook at the same path and keeps the first half of its bytes, which the code
    // below writes back over it. A zip archive has its directory at the end, so the cut removes
    // it.
    if (name == u"cut.xlsx") {
        DeviceTable source;
        QVERIFY(load(source, kData + "devices-basic.xls"));
        QVERIFY(SaveTableFile(source, path, u';', &error));
        bytes = readFile(path);
        bytes.truncate(bytes.size() / 2);
    }
    if (kMadeByPython.contains(name)) {
        QVERIFY(RunPythonJson(kMadeByPython[name], {path}).isArray());
        // The file itself is under 2 MB, so the refusal must come from what it unpacks or expands
        // to, or from its structure, and not from its size on disk.
        QVERIFY(QFileInfo(path).size() < (2 << 20));
    } else {
        writeFile(path, bytes);
    }
    DeviceTable table;
    table.setRows({device("KEEP", "", 1, "", "")});
    // Fills the choices from the KEEP row before the load, so the check below can tell whether a
    // refused load touched them.
    table.RefillSNChoices();
    LoadReport report;
    // No load can give -1 rows, so finding it afterwards shows that the failed load did not write
    // to the report.
    report.rowsLoaded = -1;
    QVERIFY(!LoadTableFile(table, path, &report, &error));
    QCOMPARE(error,
             "Не удалось загрузить таблицу соответствия из файла \"" + path + "\": " + reason);
    QCOMPARE(tableText(table), QStringList{"KEEP||1||"});
    QCOMPARE(table.SNChoices(), QStringList{"KEEP"});
    QCOMPARE(report.rowsLoaded, -1);
}

void TestTableFormats::boundedUnpacking() {
    // Within the budget the workbook loads; a budget smaller than its parts refuses it.
    DeviceTable source;
    QVERIFY(load(source, kData + "devices-basic.xls"));
    QTemporaryDir dir;
    const QString path = dir.filePath("small.xlsx");
    QString error;
    QVERIFY(SaveTableFile(source, path, u';', &error));
    const QByteArray bytes = readFile(path);
    QString reason;
    // The budget is left at its default here and set to 1024 in the next call. Both calls get the
    // same bytes, so only the budget can make the second one fail.
    QVERIFY(ReadXlsxWorksheet(bytes, kDeviceColumnCount, &reason).has_value());
    QVERIFY(!ReadXlsxWorksheet(bytes, kDeviceColumnCount, &reason, 1024).has_value());
    QCOMPARE(reason, "книга после распаковки больше 1 МБ");
}

void TestTableFormats::unknownSaveFormat() {
    DeviceTable table;
    table.setRows({device("R1", "", 1, "", "")});
    QTemporaryDir dir;
    QString error;
    QVERIFY(!SaveTableFile(table, dir.filePath("t.ods"), u';', &error));
    // Only the end is compared, as the message starts with words that this test does not fix.
    QVERIFY2(error.endsWith("неизвестный формат файла: ожидается .xls, .xlsx или .csv"),
             qPrintable(error));
    // The format must be refused before anything is created under that name.
    QVERIFY(!QFileInfo::exists(dir.filePath("t.ods")));
}

QTEST_GUILESS_MAIN(TestTableFormats)
#include "tst_tableformats.moc"
