/*
 * Checks the neighbourhood report C9, which fills the network page, a tab-separated record and the
 * serial number of the reporting node. report() builds the body; neighbourFields() and padding()
 * build the matching record text, so the three must be changed together. reports() runs the rows
 * for full, empty and damaged reports, and neighbourTexts() reads the cells the table displays.
 */
#include "DecoderFixture.h"

#include <QAbstractItemModelTester>
#include <QTest>

namespace {
// Node serial number, NAD, NND, then 13-byte records: serial number, identifier, quality, relation.
QByteArray report(int nad, int nnd, int records) {
    // The node part is 9 + 1 + 1 = 11 bytes, so L is 11 + 13 * records. The announced count nnd is
    // independent of the records written, which lets a row promise more neighbours than it
    // carries.
    QByteArray body = QByteArray("N12345678") + char(nad) + char(nnd);
    for (int j = 1; j <= records; ++j)
        body += QByteArray("X0000000") + char('0' + j % 10) + hex("0102") + char(200 + j) +
                char(j % 2 ? 0x10 : 0x21);
    return body;
}

// Four -1 fields stand for one unused neighbour. The record is filled up to sixteen groups: two
// neighbours need 14 of these, one needs 15.
QString padding(int groups) {
    return QStringLiteral("\t-1\t-1\t-1\t-1").repeated(groups);
}
// Mirrors one record of report(): the serial number without its leading X, 0102 as decimal 258,
// the quality, and the relation byte 10 or 21 as decimal 16 or 33.
QString neighbourFields(int j) {
    return QStringLiteral("\t0000000%1\t258\t%2\t%3").arg(j % 10).arg(200 + j).arg(j % 2 ? 16 : 33);
}
} // namespace

class TestNeighbourhood : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reports_data();
    void reports();
    void neighbourTexts();
};

void TestNeighbourhood::reports_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("node"); // cnetinfoSN, cnetinfoNAD, cnetinfoNND
    QTest::addColumn<int>("neighbours");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("sn");
    QTest::addColumn<QStringList>("log");

    const QString previous = QStringLiteral("previous record");
    QTest::newRow("two neighbours")
        << frameOf(0xC9, report(1, 2, 2)) << QStringList{"12345678", "1", "2"} << 2
        << "12345678\t1" + neighbourFields(1) + neighbourFields(2) + padding(14) << "N12345678"
        << QStringList{"NET INFO ANS : Данные для SN=12345678 получены"};
    // A node without neighbours has L = 11 too: it is the empty report.
    QTest::newRow("empty report") << frameOf(0xC9, hex("0102030405060708090A0B"))
                                  << QStringList{"000000000", "255", "255"} << 0 << QString()
                                  << "previous"
                                  << QStringList{
                                         "NET INFO ANS : Нет информации о сетевом окружении узла "};
    // The page, the record and the serial number are filled before the end marker is checked; what
    // is missing afterwards is the success line and the indicator text.
    QTest::newRow("broken end still fills the page")
        << badEnd(frameOf(0xC9, report(3, 1, 1))) << QStringList{"12345678", "3", "1"} << 1
        << "12345678\t3" + neighbourFields(1) + padding(15) << "N12345678"
        << QStringList{"parsing error1"};
    // One more than the sixteen groups that padding fills up to: the seventeenth neighbour is kept
    // in the record and nothing is appended.
    QTest::newRow("seventeen neighbours, no padding") << frameOf(0xC9, report(2, 17, 17))
                                                      << QStringList{"12345678", "2", "17"} << 17 <<
        [] {
            QString r = QStringLiteral("12345678\t2");
            for (int j = 1; j <= 17; ++j)
                r += neighbourFields(j);
            return r;
        }() << "N12345678" << QStringList{"NET INFO ANS : Данные для SN=12345678 получены"};
    // NND announces 3, L holds one record and part of a second: only whole records are read.
    QTest::newRow("more neighbours announced than L holds")
        << frameOf(0xC9, report(1, 3, 2).left(11 + 13 + 5)) + frameOf(0x4D, hex("00"))
        << QStringList{"12345678", "1", "3"} << 1
        << "12345678\t1" + neighbourFields(1) + padding(15) << "N12345678"
        << QStringList{"parsing error1", "Device_Start: включение"};
    // Five bytes cannot hold the eleven of the node part, so the page stays blank and the earlier
    // record and serial number are kept.
    QTest::newRow("L too short for the node")
        << frameOf(0xC9, report(1, 0, 0).left(5)) << QStringList{"", "", ""} << 0 << previous
        << "previous" << QStringList{"parsing error1"};
}

void TestNeighbourhood::reports() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, node);
    QFETCH(int, neighbours);
    QFETCH(QString, record);
    QFETCH(QString, sn);
    QFETCH(QStringList, log);
    DecoderFixture f;
    QAbstractItemModelTester tester(&f.models.netInfo.NetInfoView());
    // Placed before decoding so that a report which leaves these fields alone can be told from one
    // that clears them: the empty report clears the record but keeps the serial number.
    f.fields.NetInfoRecord = QStringLiteral("previous record");
    f.fields.NetInfoSN = QStringLiteral("previous");
    f.decode(bytes);
    const NetInfoPage& page = f.models.netInfo;
    QCOMPARE((QStringList{page.cnetinfoSN(), page.cnetinfoNAD(), page.cnetinfoNND()}), node);
    QCOMPARE(page.NetInfoView().rowCount(), neighbours);
    QCOMPARE(f.fields.NetInfoRecord, record);
    QCOMPARE(f.fields.NetInfoSN, sn);
    // Holds for every row, the damaged reports included, so this flag alone does not mean that new
    // data was stored.
    QVERIFY(f.fields.NetInfoReceived);
    QCOMPARE(f.lines(), log);
    if (log.first().startsWith(QLatin1String("NET INFO ANS : ")))
        QCOMPARE(f.indicators.text(QStringLiteral("lDevStConf")), log.first().mid(15));
    else
        QCOMPARE(f.indicators.text(QStringLiteral("lDevStConf")), QStringLiteral("не определено"));
}

void TestNeighbourhood::neighbourTexts() {
    DecoderFixture f;
    f.decode(frameOf(0xC9, report(0, 2, 2)));
    const NeighbourTable& t = f.models.netInfo.NetInfoView();
    QStringList cells;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < NeighbourTable::kColumnCount; ++column)
            cells << t.data(t.index(row, column), Qt::DisplayRole).toString();
    // Cells are read row by row, five per neighbour. The last two columns both come from the
    // single relation byte, 10 for the first neighbour and 21 for the second.
    QCOMPARE(cells, (QStringList{"00000001", "258", "201", "родительский", "доступен", "00000002",
                                 "258", "202", "дочерний", "не определено"}));
    QCOMPARE(t.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Доступность соседнего узла для новых подключений"));
}

QTEST_GUILESS_MAIN(TestNeighbourhood)
#include "tst_neighbourhood.moc"
