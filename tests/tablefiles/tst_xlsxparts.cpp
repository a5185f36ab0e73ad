/*
 * Checks the steps of reading an .xlsx file one by one: the sheet's XML, the shared strings, the
 * links from workbook to sheet, and the unpacking of a whole file. The first three hand short XML
 * texts to the part readers as views, while the last has Python write a zip file, alter it if
 * asked and pass it on to ReadXlsxWorksheet. Results and refusals are brought to one type, so a
 * single expected value per data row covers both.
 */
#include "PythonScript.h"
#include "devices/DeviceTable.h"
#include "tablefiles/XlsReader.h"
#include "tablefiles/XlsxParts.h"
#include "tablefiles/XlsxReader.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
// Cells of type "s" index this list from 0, so 1 is "вторая" and 2 is already out of range.
const QStringList kStrings{QStringLiteral("первая"), QStringLiteral("вторая")};

// No copy is made, so the bytes have to outlive the view. A temporary passed within a call lives
// to the end of that full expression, which is enough for the calls below.
std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

// "A1=R1 C1=7" for the cells read, or the reason they were not.
QString readSheet(const QByteArray& xml) {
    // Seven columns are asked for, A to G, so one letter is enough to name a column below.
    QString reason;
    const std::optional<SheetCells> sheet = ReadSheetPart(view(xml), kStrings, 7, &reason);
    if (!sheet) return reason;
    QStringList cells;
    // The value is filled in last, so a percent sign in it is not taken for a placeholder.
    for (const SheetCell& cell : sheet->cells)
        cells << QStringLiteral("%1%2=%3")
                     .arg(QChar(u'A' + cell.column))
                     .arg(cell.row + 1)
                     .arg(cell.value.toString());
    return cells.join(u' ');
}

// The enclosing elements are well formed, so any fault in the XML comes from the row under test.
QString wrapped(const QByteArray& row) {
    return readSheet("<worksheet><sheetData>" + row + "</sheetData></worksheet>");
}

// A workbook of one sheet, written by Python's zipfile stored or deflated, its sheet's checksum
// or declared size then altered in both headers.
const char* kAlteredWorkbook = R"(
import struct, sys, zipfile
path, method, alteration = sys.argv[1:4]
sheet = (b'<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>R1</t></is></c>'
         b'<c r="C1"><v>7</v></c></row></sheetData></worksheet>')
with zipfile.ZipFile(path, "w", getattr(zipfile, method)) as z:
    z.writestr("xl/workbook.xml", '<workbook><sheets><sheet name="a" sheetId="1"/></sheets></workbook>')
    z.writestr("xl/worksheets/sheet1.xml", sheet)
data = bytearray(open(path, "rb").read())
name = b"xl/worksheets/sheet1.xml"
field, change = {"none": (0, 0), "checksum": (0, 1), "size short": (8, -1), "size long": (8, 1)}[alteration]
for signature, checksum_at, name_at in ((b"PK\x03\x04", 14, 30), (b"PK\x01\x02", 16, 46)):
    at = data.find(signature)
    while data[at + name_at:at + name_at + len(name)] != name:
        at = data.find(signature, at + 1)
    at += checksum_at + field
    value = struct.unpack_from("<I", data, at)[0]
    struct.pack_into("<I", data, at, value ^ 1 if field == 0 and change else value + change)
open(path, "wb").write(data)
print("[]")
)";
} // namespace

class TestXlsxParts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sheetXml_data();
    void sheetXml();
    void sharedStrings_data();
    void sharedStrings();
    void workbookRelationships();
    void partsUnpackedAndChecked_data();
    void partsUnpackedAndChecked();
};

void TestXlsxParts::sheetXml_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("cells");
    const QString damaged = kXlsxDamaged;

    // String number 1 is the second one, and the blanks around 2.5 are dropped. The error cell E1
    // and the empty F1 yield no cell at all, so both are absent from the expected text.
    QTest::newRow("kinds of cell")
        << QByteArray(R"(<row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1"><v> 2.5 </v></c>)"
                      R"(<c r="C1" t="b"><v>1</v></c><c r="D1" t="str"><v>a&amp;b</v></c>)"
                      R"(<c r="E1" t="e"><v>#N/A</v></c><c r="F1"/></row>)")
        << "A1=вторая B1=2.5 C1=1 D1=a&b";
    // Elements are matched by name without the prefix. CDATA and character references add to the
    // same text: "<1>", then hexadecimal 41 for A and decimal 66 for B.
    QTest::newRow("prefixes, single quotes, blanks in end tags, comments, CDATA")
        << QByteArray("<x:row r='2'><!-- a note --><x:c r='B2' t='str'><x:v><![CDATA[<1>]]>"
                      "&#x41;&#66;</x:v ></x:c></x:row>")
        << "B2=<1>AB";
    // A cell without a reference takes the next column, and a row without a number the next row,
    // where columns start again at A.
    QTest::newRow("references left out follow on")
        << QByteArray("<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>")
        << "A1=1 B1=2 A2=3";
    // XML turns both CR LF and a lone CR into a single LF, so neither reaches the cell.
    QTest::newRow("line ends made one")
        << QByteArray("<row><c t=\"str\"><v>a\r\nb\rc</v></c></row>") << "A1=a\nb\nc";
    // Only a reference that can be resolved is replaced. An unknown name, the forbidden character
    // 0 and a bare & stay in the text and do not make the file damaged.
    QTest::newRow("an unknown entity left as written")
        << QByteArray("<row><c t=\"str\"><v>&nbsp;&#0;&</v></c></row>") << "A1=&nbsp;&#0;&";
    QTest::newRow("no string of that number")
        << QByteArray(R"(<row r="3"><c r="B3" t="s"><v>2</v></c></row>)")
        << "файл повреждён: ячейка B3 ссылается на строку, которой нет";
    // The decimal sign is a point whatever the locale, so "1,5" is refused and not read as 1.5.
    QTest::newRow("not a number") << QByteArray(R"(<row r="1"><c r="A1"><v>1,5</v></c></row>)")
                                  << "файл повреждён: в ячейке A1 неверное число \"1,5\"";
    // XFD is the last column of the format, so XFE is the first one past it. It is refused, not
    // just skipped like a column that was not asked for.
    QTest::newRow("a reference past the last column")
        << QByteArray(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)") << damaged;
    // The format ends at row 1048576. The number is checked even though the row holds no cells.
    QTest::newRow("a row past the last") << QByteArray(R"(<row r="1048577"/>)") << damaged;
    QTest::newRow("end tag of another element")
        << QByteArray("<row><c><v>1</c></v></row>") << damaged;
    QTest::newRow("a comment not closed") << QByteArray("<row><!-- <c/></row>") << damaged;
    QTest::newRow("an attribute not quoted") << QByteArray("<row r=1/>") << damaged;
    QTest::newRow("attributes run together") << QByteArray(R"(<row r="1"spans="1:2"/>)") << damaged;
    QTest::newRow("< in a value") << QByteArray(R"(<row r="<1"/>)") << damaged;
    // The next character after this is the "<" of the end tag that wrapped() adds, so the tag
    // never gets its ">".
    QTest::newRow("a tag cut short") << QByteArray("<row r=\"1\"") << damaged;
}

void TestXlsxParts::sheetXml() {
    QFETCH(QByteArray, row);
    QFETCH(QString, cells);
    QCOMPARE(wrapped(row), cells);
}

// The document around the elements: what may stand before and after the root, and what not.
void TestXlsxParts::sharedStrings_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("strings"); // {"damaged"} when refused
    const QStringList damaged{QStringLiteral("damaged")};

    // A byte order mark and an XML declaration may come first, and a comment may follow the root.
    // The runs "дв" and "а" join to "два", while the phonetic text is left out. The empty third
    // item still takes its place, since cells refer to strings by number.
    QTest::newRow("plain and rich, phonetic runs aside")
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<sst><si><t>один</t></si>"
                      "<si><r><t>дв</t></r><r><rPr/><t>а</t></r><rPh><t>ふ</t></rPh></si>"
                      "<si><t/></si></sst>\n<!-- done -->")
        << QStringList{"один", "два", ""};
    // _x005F_ stands for an underscore, and what it produces is not decoded again: "_x005F_x0041_"
    // gives "_x0041_", not "A". "_x41_" lacks the four digits and stays as it is.
    QTest::newRow("characters written as _xHHHH_")
        << QByteArray("<sst><si><t>a_x000D_b _x005F_x0041_ _x41_</t></si></sst>")
        << QStringList{"a\rb _x0041_ _x41_"};
    QTest::newRow("a DTD") << QByteArray("<!DOCTYPE sst><sst><si><t>a</t></si></sst>") << damaged;
    QTest::newRow("two roots") << QByteArray("<sst/><sst/>") << damaged;
    QTest::newRow("text outside the root") << QByteArray("<sst/>x") << damaged;
    // Blanks alone are not a document, so this is a refusal and not an empty list.
    QTest::newRow("no root") << QByteArray("  ") << damaged;
    QTest::newRow("not closed") << QByteArray("<sst><si><t>a</t></si>") << damaged;
    QTest::newRow("CDATA outside the root") << QByteArray("<![CDATA[a]]><sst/>") << damaged;
}

void TestXlsxParts::sharedStrings() {
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, strings);
    const std::optional<QStringList> read = ReadSharedStrings(view(xml));
    // A refusal turns into the same one-item list the data uses, so it cannot be mistaken for an
    // empty but valid list.
    QCOMPARE(read.value_or(QStringList{"damaged"}), strings);
}

void TestXlsxParts::workbookRelationships() {
    // The first sheet has no relationship id and is passed over; the second is taken and the third
    // no longer matters. Its id is written with a character reference, so "rId&#51;" has to be
    // decoded to "rId3" before it can match.
    const QByteArray workbook = R"(<workbook xmlns:r="rel"><sheets><sheet name="a" sheetId="1"/>)"
                                R"(<sheet name="b" r:id="rId&#51;"/><sheet r:id="rId4"/>)"
                                R"(</sheets></workbook>)";
    QCOMPARE(FirstSheetRelationship(view(workbook)), QStringLiteral("rId3"));
    const QByteArray rels = R"(<Relationships><Relationship Id="rId1" Target="styles.xml"/>)"
                            R"(<Relationship Id="rId3" Target="worksheets/b&amp;c.xml"/>)"
                            R"(</Relationships>)";
    QCOMPARE(RelationshipTarget(view(rels), QStringLiteral("rId3")),
             QStringLiteral("worksheets/b&c.xml"));
    // An id that is not listed gives an empty target, which differs from the nullopt of a damaged
    // part.
    QCOMPARE(RelationshipTarget(view(rels), QStringLiteral("rId9")), QString());
    // Malformed after what was looked for: still damaged.
    QCOMPARE(FirstSheetRelationship(view(workbook + "<x>")), std::nullopt);
}

void TestXlsxParts::partsUnpackedAndChecked_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("alteration");
    QTest::addColumn<QString>("reason"); // empty: the cells are read

    QTest::newRow("deflated") << "ZIP_DEFLATED"
                              << "none" << QString();
    QTest::newRow("stored") << "ZIP_STORED"
                            << "none" << QString();
    // One bit of the checksum is flipped while the data stays intact, so the reader has to compute
    // the checksum itself to notice. A part stored without compression is checked in the same way.
    QTest::newRow("deflated, another checksum") << "ZIP_DEFLATED"
                                                << "checksum" << QString(kXlsxDamaged);
    QTest::newRow("stored, another checksum") << "ZIP_STORED"
                                              << "checksum" << QString(kXlsxDamaged);
    // The data must unpack to exactly the declared size: one byte too many is refused here, and
    // one too few in the next row.
    QTest::newRow("deflated, declared a byte short") << "ZIP_DEFLATED"
                                                     << "size short" << QString(kXlsxDamaged);
    QTest::newRow("deflated, declared a byte long") << "ZIP_DEFLATED"
                                                    << "size long" << QString(kXlsxDamaged);
}

void TestXlsxParts::partsUnpackedAndChecked() {
    QFETCH(QString, method);
    QFETCH(QString, alteration);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("book.xlsx");
    // The script prints an empty array as its last step, so isArray shows that it ran to the end.
    // It changes the checksum or size both in the sheet's local header and in its directory entry.
    // The two still agree afterwards, so comparing them is not enough and the data itself has to
    // be checked.
    QVERIFY(RunPythonJson(kAlteredWorkbook, {path, method, alteration}).isArray());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString why;
    // This file has no relationships part and its sheet element no id, so the unaltered rows also
    // show that xl/worksheets/sheet1.xml is found without them.
    const std::optional<SheetCells> sheet =
        ReadXlsxWorksheet(file.readAll(), kDeviceColumnCount, &why);
    QCOMPARE(sheet ? QString() : why, reason);
    // The text "R1" from A1 and the number 7 from C1 join to "R17".
    if (sheet) QCOMPARE(sheet->at(0, 0).toString() + sheet->at(0, 2).toString(), "R17");
}

QTEST_GUILESS_MAIN(TestXlsxParts)
#include "tst_xlsxparts.moc"
