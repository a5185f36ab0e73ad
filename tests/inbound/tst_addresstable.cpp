/*
 * Feeds address table replies, message type C5, to a decoder and checks the grid, the text lines,
 * the completion flag and the log it leaves behind. Helpers build the frames byte by byte and also
 * the log line expected for each, so the expected dump always follows from the bytes sent. Each
 * test, and each data row, starts from a fresh DecoderFixture; frames decoded within one test
 * share its state, which is how a table spread over several pages is put together.
 */
#include "DecoderFixture.h"

#include <QAbstractItemModelTester>
#include <QTest>

namespace {
// A 32-byte row record: number, serial number, MAC, alias, identifier, parent, status.
QByteArray record(int n, int status = 0x08, const QByteArray& sn = "012345678") {
    QByteArray r;
    r.append(char(n >> 8)).append(char(n));
    // The serial number field is always 9 bytes: longer text is cut and shorter text is padded
    // with zeros. "R7" becomes two characters and seven zeros, so the MAC and the fields after it
    // keep their offsets.
    r.append(sn.left(9)).append(9 - qMin<qsizetype>(sn.size(), 9), '\0');
    r.append(hex("00124B00010203") + char(n));
    r.append(hex("00000000000012") + char(n));
    r.append(hex("1234")).append(hex("0000")).append(char(status));
    return r;
}

// Builds one page: the row total of the whole table, high byte first, then a record for each
// number in the order given. Numbers are not checked against the total, so a test can ask for row
// 5 of 4.
QByteArray page(int total, const QList<int>& rows) {
    QByteArray body;
    body.append(char(total >> 8)).append(char(total));
    for (int n : rows)
        body += record(n);
    return frameOf(0xC5, body);
}

// Returns numbers in grid order, not in order of arrival: rows sent as 1, 2, 5, 3, 4 come back as
// 1 to 5. Rows the grid has made room for but not received are left out.
QList<int> filledRows(const InfoTable& table) {
    QList<int> filled;
    for (int i = 0; i < table.rowCount(); ++i)
        if (table.record(i).filled) filled << table.record(i).num;
    return filled;
}

// The message's own line: its text, a blank and the dump of type, L and body.
QString tableLine(const QByteArray& frame, const QString& text) {
    // Starting at 2 skips the start and type bytes; taking 4 bytes less than the frame also drops
    // the check byte and end marker. For 3C C5 00 C5 3E only 00, the L, remains.
    return QStringLiteral("INFO TABLE ANS : ") + text + QStringLiteral(" C5") +
           HexDump(frame.mid(2, frame.size() - 4));
}
} // namespace

class TestAddressTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pages_data();
    void pages();
    void completeOnlyWithTheLastRow();
    void rowContentsAndDisplay();
    void lengthsThatCutARecord_data();
    void lengthsThatCutARecord();
    void brokenEndKeepsRows();
};

void TestAddressTable::pages_data() {
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<int>("records");
    QTest::addColumn<QList<int>>("filled");
    QTest::addColumn<int>("lines"); // of AddressTableLines
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QStringList>("log");

    // The expected count of lines includes the header, so one filled row gives 2; a grid that
    // never got a row gives 0.
    const QByteArray one = page(1, {1});
    QTest::newRow("one row") << QList<QByteArray>{one} << 1 << QList<int>{1} << 2 << true
                             << QStringList{tableLine(one, " Чтение таблицы")};
    const QByteArray first = page(3, {1, 2});
    const QByteArray second = page(3, {3});
    QTest::newRow("two pages") << QList<QByteArray>{first, second} << 3 << QList<int>{1, 2, 3} << 4
                               << true
                               << QStringList{tableLine(first, " Чтение таблицы"),
                                              tableLine(second, " Чтение таблицы")};
    // Row 1 sizes the grid to 5, after which row 5 may arrive before 3 and 4. The table is
    // complete once the gap is filled.
    const QByteArray a = page(5, {1, 2});
    const QByteArray b = page(5, {5});
    const QByteArray c = page(5, {3, 4});
    QTest::newRow("pages after row 1 in any order")
        << QList<QByteArray>{a, b, c} << 5 << QList<int>{1, 2, 3, 4, 5} << 6 << true
        << QStringList{tableLine(a, " Чтение таблицы"), tableLine(b, " Чтение таблицы"),
                       tableLine(c, " Чтение таблицы")};
    // The grid takes its size from the announced total, not from the records received: 65535 rows,
    // one of them filled, and the table stays incomplete.
    const QByteArray announced = page(65535, {1});
    QTest::newRow("the largest total with one row")
        << QList<QByteArray>{announced} << 65535 << QList<int>{1} << 2 << false
        << QStringList{tableLine(announced, " Чтение таблицы")};
    const QByteArray above = page(4, {5});
    QTest::newRow("row number above the total")
        << QList<QByteArray>{above} << 0 << QList<int>{} << 0 << false
        << QStringList{"Ошибка номера роутера 5 - 0005", tableLine(above, " Чтение таблицы")};
    // Row 2 is within the total but follows the bad number 3, so it is dropped with it and the
    // table stays incomplete.
    const QByteArray stops = page(2, {1, 3, 2});
    QTest::newRow("rows after a number above the total are ignored")
        << QList<QByteArray>{stops} << 2 << QList<int>{1} << 2 << false
        << QStringList{"Ошибка номера роутера 3 - 0003", tableLine(stops, " Чтение таблицы")};
    // Rows 2 and 3 come before there is a grid and are not kept for later. The next page brings 1
    // and 2, so row 3 is still missing at the end.
    const QByteArray early = page(3, {2, 3});
    QTest::newRow("rows before row 1 sized the grid")
        << QList<QByteArray>{early, first} << 3 << QList<int>{1, 2} << 3 << false
        << QStringList{tableLine(early, " Ошибка чтения таблицы"),
                       tableLine(first, " Чтение таблицы")};
    // A zero ends the page too: row 2 after it is not stored. Unlike a number above the total, it
    // gets no line of its own but changes the text of the table line.
    const QByteArray zero = page(3, {1, 0, 2});
    QTest::newRow("row number 0") << QList<QByteArray>{zero} << 3 << QList<int>{1} << 2 << false
                                  << QStringList{tableLine(zero, " Ошибка чтения таблицы")};
    const QByteArray deleted = hex("3CC500C53E");
    QTest::newRow("table deleted")
        << QList<QByteArray>{deleted} << 0 << QList<int>{} << 0 << false
        << QStringList{"INFO TABLE ANS : Подтверждение успешного удаления  таблицы  C5 00"};
    const QByteArray noTotal = frameOf(0xC5, hex("00"));
    QTest::newRow("L = 1: no room for the total, no rows")
        << QList<QByteArray>{noTotal} << 0 << QList<int>{} << 0 << false
        << QStringList{tableLine(noTotal, " Чтение таблицы")};
}

void TestAddressTable::pages() {
    QFETCH(QList<QByteArray>, frames);
    QFETCH(int, records);
    QFETCH(QList<int>, filled);
    QFETCH(int, lines);
    QFETCH(bool, complete);
    QFETCH(QStringList, log);
    DecoderFixture f;
    // Attached before the first frame, so the model's change signals are checked while pages
    // resize and fill the grid, not just its final state.
    QAbstractItemModelTester tester(&f.models.infoTable);
    for (const QByteArray& frame : frames) {
        // Cleared before every frame, so a later page cannot pass on the flag set by an earlier
        // one.
        f.fields.ans_INFO_TABLE = false;
        f.decode(frame);
        QVERIFY(f.fields.ans_INFO_TABLE);
    }
    QCOMPARE(f.models.infoTable.rowCount(), records);
    QCOMPARE(filledRows(f.models.infoTable), filled);
    QCOMPARE(f.fields.AddressTableLines.size(), lines);
    QCOMPARE(f.fields.InfoTableComplete, complete);
    QCOMPARE(f.lines(), log);
}

void TestAddressTable::completeOnlyWithTheLastRow() {
    DecoderFixture f;
    f.decode(page(3, {1, 2}));
    QVERIFY(!f.fields.InfoTableComplete);
    f.decode(page(3, {3}));
    QVERIFY(f.fields.InfoTableComplete);
    // The first line is the header; finding it once after two pages shows that the second page
    // appended only its rows.
    QCOMPARE(f.fields.AddressTableLines.count(f.fields.AddressTableLines.first()),
             1); // header once
}

void TestAddressTable::rowContentsAndDisplay() {
    DecoderFixture f;
    f.decode(frameOf(0xC5, hex("0002") + record(1, 0x40) + record(2, 0x20, "R7")));
    const InfoTable& t = f.models.infoTable;
    const auto cell = [&t](int row, int column, int role = Qt::DisplayRole) {
        return t.data(t.index(row, column), role).toString();
    };
    QCOMPARE(cell(0, InfoTable::colNum), QStringLiteral("1"));
    // Display drops the first character of the serial number, while StoredRole keeps it whole.
    QCOMPARE(cell(0, InfoTable::colSN), QStringLiteral("12345678"));
    QCOMPARE(cell(0, InfoTable::colSN, InfoTable::StoredRole), QStringLiteral("012345678"));
    QCOMPARE(cell(0, InfoTable::colMAC), QStringLiteral("0x 00 12 4B 00 01 02 03 01"));
    QCOMPARE(cell(0, InfoTable::colMAC, InfoTable::StoredRole), QStringLiteral("00124B0001020301"));
    QCOMPARE(cell(0, InfoTable::colDevAlias), QStringLiteral("0x 00 00 00 00 00 00 12 01"));
    // The identifier bytes 12 34 are read high byte first: 0x1234 is 4660.
    QCOMPARE(cell(0, InfoTable::coldID), QStringLiteral("4660"));
    QCOMPARE(cell(0, InfoTable::colpID), QStringLiteral("0"));
    QCOMPARE(cell(0, InfoTable::colStatus),
             QStringLiteral("перезапуск при принудительном исключении из сети"));
    QCOMPARE(cell(1, InfoTable::colSN), QStringLiteral("7"));
    QCOMPARE(cell(1, InfoTable::colStatus),
             QStringLiteral("перезапуск при нажатии кнопки управления"));
    QCOMPARE(t.headerData(InfoTable::colpID, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Идентификатор родительского узла"));
    // The search goes by the stored serial number, so the shortened text shown in the cell is not
    // found.
    QVERIFY(t.containsSN(QStringLiteral("R7")));
    QVERIFY(!t.containsSN(QStringLiteral("7")));
    // The text lines mix the two forms: serial number and MAC as stored, alias as displayed with
    // 0x and blanks.
    QCOMPARE(f.fields.AddressTableLines,
             (QStringList{"Номер строки Идентификатор роутера Идентификатор родительского узла  "
                          "Серийный номер роутера  MAC-адрес Статус Имя роутера",
                          "1\t4660\t0\t012345678\t00124B0001020301\tперезапуск при принудительном "
                          "исключении из сети\t0x 00 00 00 00 00 00 12 01",
                          "2\t4660\t0\tR7\t00124B0001020302\tперезапуск при нажатии кнопки "
                          "управления\t0x 00 00 00 00 00 00 12 02"}));
}

void TestAddressTable::lengthsThatCutARecord_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<int>>("filled");
    QTest::addColumn<QString>("text");
    // (L - 2) / 32 rounded half to even: 1.5 gives 2 records, the second cut by the body.
    QTest::newRow("1.5 records") << hex("0002") + record(1) + record(2).left(16) << QList<int>{1}
                                 << " Ошибка чтения таблицы";
    // 16 / 32 = 0.5 rounds to 0: no record is tried, so the text is the ordinary one.
    QTest::newRow("0.5 records") << hex("0002") + record(1).left(16) << QList<int>{}
                                 << " Чтение таблицы";
    // 80 / 32 = 2.5 rounds down to 2: the half record is never looked at and no error is logged.
    QTest::newRow("2.5 records") << hex("0003") + record(1) + record(2) + record(3).left(16)
                                 << QList<int>{1, 2} << " Чтение таблицы";
    // 52 / 32 = 1.625 rounds up to 2, and the second record has only 20 of its 32 bytes.
    QTest::newRow("1.6 records") << hex("0002") + record(1) + record(2).left(20) << QList<int>{1}
                                 << " Ошибка чтения таблицы";
}

void TestAddressTable::lengthsThatCutARecord() {
    QFETCH(QByteArray, body);
    QFETCH(QList<int>, filled);
    QFETCH(QString, text);
    DecoderFixture f;
    const QByteArray frame = frameOf(0xC5, body);
    // A second message follows directly: its own log line shows that the cut record took none of
    // its bytes and that decoding went on at the right place.
    f.decode(frame + frameOf(0x4D, hex("00")));
    QCOMPARE(filledRows(f.models.infoTable), filled);
    QCOMPARE(f.lines(), (QStringList{tableLine(frame, text), "Device_Start: включение"}));
}

void TestAddressTable::brokenEndKeepsRows() {
    DecoderFixture f;
    // A wrong end marker does not undo the page: the row, the completion flag and the answer flag
    // all stand. Only the log differs, with the parsing error in place of the table line.
    f.decode(badEnd(page(1, {1})));
    QCOMPARE(filledRows(f.models.infoTable), QList<int>{1});
    QVERIFY(f.fields.InfoTableComplete);
    QVERIFY(f.fields.ans_INFO_TABLE);
    QCOMPARE(f.lines(), QStringList{"parsing error1"});
}

QTEST_GUILESS_MAIN(TestAddressTable)
#include "tst_addresstable.moc"
