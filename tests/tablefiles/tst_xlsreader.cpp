/*
 * Feeds ReadFirstWorksheet with workbooks assembled record by record in memory. Rec builds one
 * record, workbook() puts the cell records behind a globals part and packs both as the "Workbook"
 * stream of a compound file, and the tests compare the cells, the sheet's size or the reason for a
 * refusal. No file on disk is involved, so the records under test are those spelled out here.
 */
#include "tablefiles/CompoundFile.h"
#include "tablefiles/XlsReader.h"

#include <QTest>
#include <QtEndian>
#include <bit>

namespace {
// Little-endian record bytes built by hand, for the cell kinds our own writer never uses.
class Rec {
public:
    explicit Rec(quint16 type) : type_(type) {}
    Rec& u8(quint8 v) { return add(v); }
    Rec& u16(quint16 v) { return add(v); }
    Rec& u32(quint32 v) { return add(v); }
    // The bits of the double take the same little-endian path as the integers.
    Rec& f64(double v) { return add(std::bit_cast<quint64>(v)); }
    Rec& latin1(const char* text) {
        // Stops at the terminating zero and adds no length. The caller writes the count itself,
        // which lets a test state a wrong one.
        body_ += text;
        return *this;
    }
    QByteArray bytes() const {
        // The header is the type and the body's length, two bytes each. The length is cut to 16
        // bits, so a body must stay below 65536 bytes. A record without a body is just these four
        // bytes.
        QByteArray out(4, '\0');
        qToLittleEndian(type_, out.data());
        qToLittleEndian(quint16(body_.size()), out.data() + 2);
        return out + body_;
    }

private:
    template <typename T> Rec& add(T v) {
        v = qToLittleEndian(v);
        body_.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    quint16 type_;
    QByteArray body_;
};

QByteArray bof(quint16 kind) {
    return Rec(0x0809).u16(0x0600).u16(kind).u16(0).u16(0).u32(0).u32(6).bytes();
}

// A workbook file whose first worksheet holds the given cell records.
QByteArray workbook(const QByteArray& cells, quint16 version = 0x0600) {
    // Only this opening record takes the version; the sheet's own, from bof(), stays at 0x0600.
    QByteArray globals = Rec(0x0809).u16(version).u16(5).u16(0).u16(0).u32(0).u32(6).bytes();
    // The sheet's offset is known only once the globals are complete, so it is written as 0 and
    // patched below. The opening record takes 20 bytes and the next header 4, so the field is at
    // 24; the globals end at 37, which is where the sheet starts and the value stored.
    const qsizetype sheetAt = globals.size() + 4;
    globals += Rec(0x0085).u32(0).u8(0).u8(0).u8(1).u8(0).latin1("S").bytes();
    globals += Rec(0x000A).bytes();
    qToLittleEndian(quint32(globals.size()), globals.data() + sheetAt);
    const QByteArray stream = globals + bof(0x0010) + cells + Rec(0x000A).bytes();
    return CompoundFileWithStream(QStringLiteral("Workbook"), stream);
}
} // namespace

class TestXlsReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cellKinds();
    void sparseSheet();
    void refusedWorkbooks_data();
    void refusedWorkbooks();
};

void TestXlsReader::cellKinds() {
    // Row 0 is one record with two packed numbers. Their low two bits tell how to read the rest:
    // with 2 it is an integer, so 7 stays 7.0; with 3 it is in hundredths, so -250 becomes -2.5.
    // In row 1 the first formula's result ends in FF FF, which means a text held by the next
    // record, so "abc" has to follow it directly. The second formula carries 42.5 itself.
    const QByteArray cells =
        Rec(0x00BD)
            .u16(0)
            .u16(0)
            .u16(15)
            .u32((7u << 2) | 2)
            .u16(15)
            .u32((-250u << 2) | 3)
            .u16(1)
            .bytes() +
        Rec(0x0006)
            .u16(1)
            .u16(0)
            .u16(15)
            .u8(0)
            .u8(0)
            .u8(0)
            .u8(0)
            .u8(0)
            .u8(0)
            .u8(0xFF)
            .u8(0xFF)
            .u16(0)
            .u32(0)
            .u16(0)
            .bytes() +
        Rec(0x0207).u16(3).u8(0).latin1("abc").bytes() +
        Rec(0x0006).u16(1).u16(1).u16(15).f64(42.5).u16(0).u32(0).u16(0).bytes() +
        Rec(0x0204).u16(2).u16(0).u16(15).u16(4).u8(0).latin1("R\xE9z9").bytes() +
        Rec(0x0205).u16(2).u16(1).u16(15).u8(1).u8(0).bytes() +
        Rec(0x0205).u16(2).u16(2).u16(15).u8(7).u8(1).bytes() +
        Rec(0x0201).u16(4).u16(9).u16(15).bytes(); // a blank cell far out does not widen the sheet
    QString reason;
    const std::optional<SheetCells> sheet = ReadFirstWorksheet(workbook(cells), 2, &reason);
    QVERIFY2(sheet, qPrintable(reason));
    // No size is declared here, so it comes from the cells. Column 2 counts as used although only
    // two columns were asked for, while the blank cell in row 4, column 9 adds neither rows nor
    // columns.
    QCOMPARE(sheet->rows, 3);
    QCOMPARE(sheet->usedColumns, 3);
    QCOMPARE(sheet->columns, 2);
    QCOMPARE(sheet->at(0, 0), QVariant(7.0));
    QCOMPARE(sheet->at(0, 1), QVariant(-2.5));
    QCOMPARE(sheet->at(1, 0), QVariant(QStringLiteral("abc")));
    QCOMPARE(sheet->at(1, 1), QVariant(42.5));
    QCOMPARE(sheet->at(2, 0), QVariant(QStringLiteral("Réz9")));
    // A true cell reads as the number 1, not as a bool.
    QCOMPARE(sheet->at(2, 1), QVariant(1.0));
}

// A sheet may claim far more rows than it holds cells; a cell written twice keeps its last value.
void TestXlsReader::sparseSheet() {
    // The first record declares 50000 rows and two columns. The row count is taken from it, while
    // storage grows only with the cells really present.
    const QByteArray cells = Rec(0x0200).u32(0).u32(50000).u16(0).u16(2).u16(0).bytes() +
                             Rec(0x0203).u16(1).u16(1).u16(15).f64(1.5).bytes() +
                             Rec(0x0203).u16(1).u16(1).u16(15).f64(2.5).bytes();
    QString reason;
    const std::optional<SheetCells> sheet = ReadFirstWorksheet(workbook(cells), 7, &reason);
    QVERIFY2(sheet, qPrintable(reason));
    QCOMPARE(sheet->rows, 50000);
    QCOMPARE(sheet->cells.size(), size_t(1));
    QCOMPARE(sheet->at(1, 1), QVariant(2.5));
    // A position without a stored cell gives an invalid QVariant.
    QVERIFY(!sheet->at(40000, 0).isValid());
}

void TestXlsReader::refusedWorkbooks_data() {
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("reason");

    QTest::newRow("older version")
        << QByteArray() << 0x0500 << "книга записана не в формате Excel 97-2003 (BIFF8)";
    // This workbook has no string table, so even index 0 is out of range.
    QTest::newRow("string index beyond the table")
        << Rec(0x00FD).u16(0).u16(0).u16(15).u32(0).bytes() << 0x0600
        << "файл повреждён: неверная запись книги";
    QTest::newRow("record longer than the stream")
        << Rec(0x0203).u16(0).u16(0).bytes() + QByteArray("\x03\x02\xFF\x00", 4) << 0x0600
        << "файл повреждён: неверная запись книги";
    // The record claims 50 characters but carries the five of "short".
    QTest::newRow("text longer than its record")
        << Rec(0x0204).u16(0).u16(0).u16(15).u16(50).u8(0).latin1("short").bytes() << 0x0600
        << "файл повреждён: неверная запись книги";
}

void TestXlsReader::refusedWorkbooks() {
    QFETCH(QByteArray, cells);
    QFETCH(int, version);
    QFETCH(QString, reason);

    QString actual;
    QVERIFY(!ReadFirstWorksheet(workbook(cells, quint16(version)), 7, &actual));
    QCOMPARE(actual, reason);
}

QTEST_GUILESS_MAIN(TestXlsReader)
#include "tst_xlsreader.moc"
