/*
 * Tests reading, deleting, saving and copying the router address table against a station whose
 * serial port is a pseudo-terminal. For the traffic tests an answer is put on a timer first and
 * the operation called next; the operation waits with events running, so the answer arrives in the
 * middle of the call. The bytes sent, the log, the record model and the text lines are compared
 * afterwards. The save and copy tests need no traffic: they fill the station's fields and models
 * directly and script the user's choices through the prompts.
 */
#include "SerialStation.h"

#include "commands/AddressTableOperations.h"
#include "devices/DeviceTexts.h"
#include "link/Frame.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}
QByteArray frameOf(int type, const QByteArray& body) {
    return BuildFrame(quint8(type), body).Msg;
}
// A serial number takes exactly nine bytes in a row: a shorter one is padded with zero bytes, a
// longer one is cut.
QByteArray snField(const QString& sn) {
    QByteArray field = sn.toLatin1();
    field.resize(9, '\0');
    return field;
}

// One page of the address table: the total, then 32-byte rows.
QByteArray tablePage(int total, std::initializer_list<int> rows) {
    // Numbers go high byte first. A row is 2 + 9 + 8 + 8 + 5 = 32 bytes, so a page of two rows has
    // a body of 66 bytes; seven rows (226 bytes) are the most that a one-byte length can describe.
    QByteArray body;
    body.append(char(total >> 8)).append(char(total));
    for (int n : rows) {
        body.append(char(n >> 8)).append(char(n));
        // Row numbers must stay below 10: the text for 10 would be ten characters long and be cut
        // to 200000001, the same as row 1.
        body.append(snField(QStringLiteral("20000000%1").arg(n)));
        body.append(hex("00124B00000001")).append(char(n));
        body.append(hex("00000000000001")).append(char(n));
        body.append(hex("1001000000")); // identifier, parent, status
    }
    // The answer carries the request's type 0x85 plus 0x40.
    return frameOf(0xC5, body);
}

InfoRecord record(const char* sn, const char* mac, const char* alias) {
    InfoRecord r;
    r.num = 1;
    r.sn = QString::fromLatin1(sn);
    r.mac = QString::fromLatin1(mac);
    r.alias = QString::fromLatin1(alias);
    return r;
}
} // namespace

// Each test builds its own station, so no busy flag, table or log line passes from one test to the
// next.
class TestAddressTableOperations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readWaitsForFirstFragment();
    void wholeReadWaitsForLastRow();
    void deleteWaitsFortyCycles_data();
    void deleteWaitsFortyCycles();
    void busyGuardKeepsReadsApart();
    void save_data();
    void save();
    void copy_data();
    void copy();
    void copyWithoutSerialNumber();
};

// The plain read returns once the first page is in, even when that page announces more rows than
// it brings: here a total of 3 with rows 1 and 2.
void TestAddressTableOperations::readWaitsForFirstFragment() {
    SerialStation f;
    // The timer has to be set before the call, since the read does not return until the answer is
    // in or the wait is over.
    QTimer::singleShot(20, &f.station, [&f] { f.answer(tablePage(3, {1, 2})); });
    QVERIFY(ReadAddressTable(f.station));
    QCOMPARE(f.written(5), frameOf(0x85, {}));
    // The model takes its size from the announced total, not from the rows received, so row 3
    // exists while the table still counts as incomplete.
    QCOMPARE(f.station.models().infoTable.rowCount(), 3);
    QVERIFY(!f.station.fields().InfoTableComplete);
    // The busy flag must be down again on return, or the next read would be refused.
    QVERIFY(!f.station.fields().zzz);
    // One line more than the rows received: 2 + 1.
    QCOMPARE(f.station.fields().AddressTableLines.size(), 3);
}

// The whole read goes on waiting after the first page until the announced last row has come, and
// fails if it does not.
void TestAddressTableOperations::wholeReadWaitsForLastRow() {
    SerialStation f;
    QTimer::singleShot(20, &f.station, [&f] { f.answer(tablePage(3, {1, 2})); });
    QTimer::singleShot(40, &f.station, [&f] { f.answer(tablePage(3, {3})); });
    QVERIFY(ReadWholeAddressTable(f.station));
    QCOMPARE(f.station.fields().AddressTableLines.size(), 4);
    QVERIFY(f.lines().filter(QStringLiteral("истек таймаут")).isEmpty());

    // The last page never comes: the wait after the first runs out.
    QTimer::singleShot(20, &f.station, [&f] { f.answer(tablePage(3, {1, 2})); });
    // The same station reads again, so this also shows that a second read starts afresh: the text
    // lines end at 2 + 1 = 3 instead of growing from the earlier 4.
    QVERIFY(!ReadWholeAddressTable(f.station));
    QCOMPARE(f.lines().last(), QStringLiteral("истек таймаут "));
    QCOMPARE(f.station.fields().AddressTableLines.size(), 3);
}

void TestAddressTableOperations::deleteWaitsFortyCycles_data() {
    QTest::addColumn<int>("answerAtCycle"); // 0: no answer
    // Cycle 25 falls at 25 * 500 * 0.01 = 125 ms, after the 50 ms that 10 cycles take and before
    // the 200 ms of 40. A wait cut to the usual length would miss this answer.
    QTest::newRow("answer after the serial link's 10 cycles") << 25;
    QTest::newRow("no answer") << 0;
}

// 40 periods of 500 ms on the serial link too, where other waits take 10.
void TestAddressTableOperations::deleteWaitsFortyCycles() {
    QFETCH(int, answerAtCycle);
    const double scale = 0.01; // a period is 5 ms
    SerialStation f(scale);
    // Two records are put in beforehand so that the later count of 0 proves the model was emptied.
    f.station.models().infoTable.setRecordCount(2);
    if (answerAtCycle > 0)
        QTimer::singleShot(int(answerAtCycle * 500 * scale), &f.station,
                           [&f] { f.answer(frameOf(0xC5, {})); });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(DeleteAddressTable(f.station), answerAtCycle > 0);
    // The body is the single byte 01, and the check byte is 85 ^ 01 ^ 01 = 85.
    QCOMPARE(f.written(6), hex("3C850101853E"));
    // The model is emptied in both cases, answered or not.
    QCOMPARE(f.station.models().infoTable.rowCount(), 0);
    if (answerAtCycle > 0) {
        QVERIFY(f.lines().filter(QStringLiteral("истек таймаут")).isEmpty());
    } else {
        // Only a lower bound of 200 ms is tested, because a loaded machine may take longer.
        QVERIFY(clock.elapsed() >= qint64(40 * 500 * scale));
        QCOMPARE(f.lines().last(), QStringLiteral("истек таймаут "));
    }
}

// While another operation holds the busy flag, a read and a delete are both refused without
// sending or logging.
void TestAddressTableOperations::busyGuardKeepsReadsApart() {
    SerialStation f;
    f.station.fields().zzz = true;
    QVERIFY(!ReadAddressTable(f.station));
    QVERIFY(!DeleteAddressTable(f.station));
    // Waits the full 100 ms for a byte that must not come; an immediate check could miss a late
    // write.
    QCOMPARE(f.written(1, 100), QByteArray());
    QVERIFY(f.lines().isEmpty());
    // A refused call must leave the flag up, since it belongs to the operation still running.
    QVERIFY(f.station.fields().zzz);
}

void TestAddressTableOperations::save_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("chosen"); // empty: the user cancels
    QTest::addColumn<QString>("written");
    QTest::newRow("no data") << QStringList{} << "table" << QString();
    QTest::newRow("plain name") << QStringList{"head", "1\t2"} << "table"
                                << "table.txt";
    QTest::newRow("name with .txt") << QStringList{"head"} << "table.txt"
                                    << "table.txt";
    QTest::newRow("other suffix") << QStringList{"head"} << "table.csv"
                                  << "table.csv.txt";
    QTest::newRow("cancelled") << QStringList{"head"} << "" << QString();
}

// Checks the file name that results from the user's choice and the exact text written, including a
// line break after the last line.
void TestAddressTableOperations::save() {
    QFETCH(QStringList, lines);
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir dir;
    SerialStation f;
    f.station.fields().AddressTableLines = lines;
    f.prompts.saveFile = chosen.isEmpty() ? QString() : dir.filePath(chosen);
    // A longer file already stands under the commonest name. Its 42 bytes must give way to the 9
    // bytes of "head", "1\t2" and their line breaks, so a save that overwrote without truncating
    // would leave a tail and fail the comparison.
    QFile old(dir.filePath(QStringLiteral("table.txt")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old content that is longer than the table\n");
    old.close();

    SaveAddressTable(f.station);
    // With nothing to save the user gets a message and the file dialog is not opened.
    QCOMPARE(f.prompts.saveDialogs, lines.isEmpty() ? 0 : 1);
    QCOMPARE(f.messages, lines.isEmpty() ? QStringList{"Нет данных"} : QStringList{});
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    if (written.isEmpty()) {
        QCOMPARE(files, QStringList{"table.txt"});
        return;
    }
    // For table.txt this holds even before the save, because the old file is there; the comparison
    // of the contents is what proves the write.
    QVERIFY2(files.contains(written), qPrintable(files.join(u',')));
    QFile file(dir.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), lines.join(u'\n') + u'\n');
}

void TestAddressTableOperations::copy_data() {
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("rowsWithSN"); // device-table rows holding the router's serial number
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("written"); // the row written, -1: none, 3: a new row
    QTest::newRow("new router") << QList<bool>{} << 0 << 0 << 3;
    QTest::newRow("one duplicate, yes") << QList<bool>{true} << 1 << 1 << 1;
    QTest::newRow("one duplicate, no") << QList<bool>{false} << 1 << 1 << -1;
    // Each row with the same serial number brings its own question. Two times yes writes only the
    // later row, 2, and a no at either question writes nothing.
    QTest::newRow("two duplicates, yes yes") << QList<bool>{true, true} << 2 << 2 << 2;
    QTest::newRow("two duplicates, yes no") << QList<bool>{true, false} << 2 << 2 << -1;
    QTest::newRow("two duplicates, no") << QList<bool>{false} << 2 << 1 << -1;
}

// Copies one router record into a device table of three rows and checks each row, so a change to a
// row that was not chosen also fails.
void TestAddressTableOperations::copy() {
    QFETCH(QList<bool>, answers);
    QFETCH(int, rowsWithSN);
    QFETCH(int, questions);
    QFETCH(int, written);
    SerialStation f;
    f.prompts.answers.assign(answers.begin(), answers.end());
    DeviceRow other;
    other.sn = QStringLiteral("100000001");
    other.type = device_texts::kCoordinator;
    DeviceRow duplicate;
    duplicate.sn = QStringLiteral("012345678");
    duplicate.adr = 7;
    duplicate.marker = 0x21;
    // Duplicates are placed from row 1 on, so row 0 keeps a different serial number and a search
    // that simply took the first row would be noticed.
    std::vector<DeviceRow> rows{other, other, other};
    for (int k = 0; k < rowsWithSN; ++k)
        rows[size_t(k + 1)] = duplicate;
    f.station.table().setRows(rows);
    InfoTable& info = f.station.models().infoTable;
    info.setRecordCount(1);
    info.setRecord(0, record("012345678", "0011223344556677", "0x 00 00 00 00 00 00 01 01"));

    CopyToDeviceTable(f.station, 0);
    QCOMPARE(f.prompts.questions, questions);
    const DeviceTable& table = f.station.table();
    // Only a router not yet in the table adds a row, 3 to 4; an overwrite keeps the count.
    QCOMPARE(table.rowCount(), written == 3 ? 4 : 3);
    for (int r = 0; r < table.rowCount(); ++r) {
        const DeviceRow& now = table.row(r);
        if (r != written) {
            QCOMPARE(now, r < 3 ? rows[size_t(r)] : DeviceRow{});
            continue;
        }
        QCOMPARE(now.sn, QStringLiteral("012345678"));
        // The record holds the MAC as 16 bare digits, while the device table gets it with 0x and
        // blanks between the bytes.
        QCOMPARE(now.mac, QStringLiteral("0x 00 11 22 33 44 55 66 77"));
        QCOMPARE(now.alias, QStringLiteral("0x 00 00 00 00 00 00 01 01"));
        // Address, type and marker stay as they were.
        QCOMPARE(now.adr, written == 3 ? std::nullopt : std::optional<qint64>(7));
        QCOMPARE(now.marker, written == 3 ? 0 : 0x21);
    }
}

// A record without a serial number is refused with a message, and no row is added.
void TestAddressTableOperations::copyWithoutSerialNumber() {
    SerialStation f;
    InfoTable& info = f.station.models().infoTable;
    info.setRecordCount(2); // record 2 has not arrived: empty
    CopyToDeviceTable(f.station, 1);
    QCOMPARE(f.messages, QStringList{"Нет серийного номера"});
    QCOMPARE(f.station.table().rowCount(), 0);
}

// No widgets are used; a core application is enough for the timers and the waits.
QTEST_GUILESS_MAIN(TestAddressTableOperations)
#include "tst_addresstableoperations.moc"
