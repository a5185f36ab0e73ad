/*
 * Feeds hand-written records, address rows and device rows to NetworkMap::Build and checks the
 * nodes, rings and links that come out. One small network of seven nodes serves the tests of
 * layout, folding and modem figures; the shared-key test and the 200-router test build their own
 * input. Record parsing and quality bands are tested apart from the map, from data rows. The class
 * keeps no state, so the tests do not depend on the order they run in.
 */
#include "monitor/ModemStats.h"
#include "monitor/SurveyFeed.h"
#include "survey/NetworkMap.h"

#include <QTest>
#include <cmath>

// The map model from a fixed set of records: who sits on which ring, which links are parent
// links, their colours, and the nodes that stand apart.
class TestNetworkMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void feedsModemFigures();
    // Qt Test finds a data slot by name, the test's name plus "_data", and runs the test once for
    // each row; rename the two together.
    void parsesRecords_data();
    void parsesRecords();
    void bands_data();
    void bands();
    void ringsLinksAndApart();
    void foldsBranchesTooSmallToRead();
    void keysSharedByTwoNodesStayTwoNodes();
    void labelsKeepClearAtTwoHundredNodes();
};

namespace {
// A record as the decoder writes it: key, NAD, then groups padded with "-1" up to 16.
QString record(const QString& key, int nad, const QList<NetInfoEntry>& entries) {
    QString line = key + u'\t' + QString::number(nad);
    for (const NetInfoEntry& e : entries)
        line += QStringLiteral("\t%1\t%2\t%3\t%4")
                    .arg(e.key)
                    .arg(e.id)
                    .arg(e.linkQuality)
                    .arg(e.relation);
    // Adds nothing from 16 entries on, so a longer list is written in full, which the "more than
    // 16" row relies on.
    for (qsizetype i = entries.size(); i < 16; ++i)
        line += QStringLiteral("\t-1\t-1\t-1\t-1");
    return line;
}

// Coordinator C (100000000) with routers A (200000001) and B (200000002) below it, D
// (200000004) below A, E (200000005) asked in vain, F (200000006) heard by B only, and G
// (200000007) in the address table below A but not asked yet.
MapInput fixture() {
    MapInput in;
    // B is left out on purpose, so that the test can tell nodes with device data from nodes
    // without.
    in.devices = {{"100000000", "0x 00 00 00 00 00 00 00 01", {}, true},
                  {"200000001", "0x 00 00 00 00 00 00 01 01", "1", false},
                  {"200000004", {}, "4", false}};
    // Each row is a serial number, the node's network address and its parent's; 0 is the
    // coordinator. F has no row and no record of its own, so only its short key is known and the
    // tests look it up as "00000006".
    in.addressTable = {{"200000001", 0x1001, 0},
                       {"200000002", 0x1002, 0},
                       {"200000004", 0x2001, 0x1001},
                       {"200000005", 0x2002, 0x1002},
                       {"200000007", 0x2003, 0x1001}};
    in.unanswered = {"200000005"};
    // The two ends of a link report different qualities (C hears A at 230, A hears C at 228), so a
    // test can see which one the map keeps. E and G have no record here.
    in.records = {
        {"100000000",
         record("00000000", 2, {{"00000001", 0x1001, 230, 0x11}, {"00000002", 0x1002, 160, 0x11}})},
        {"200000001", record("00000001", 1,
                             {{"00000000", 0, 228, 0x10},
                              {"00000002", 0x1002, 120, 0x12},
                              {"00000004", 0x2001, 90, 0x11}})},
        {"200000002",
         record("00000002", 0, {{"00000000", 0, 150, 0x10}, {"00000006", 0x3001, 40, 0x23}})},
        {"200000004", record("00000004", 0, {{"00000001", 0x1001, 95, 0x10}})},
    };
    return in;
}

// Finds the link whichever end is stored first. The pointer leads into the map's own list, so the
// map must outlive it.
const MapLink* linkBetween(const NetworkMap& map, const QString& a, const QString& b) {
    const int x = map.indexOf(a);
    const int y = map.indexOf(b);
    for (const MapLink& l : map.links())
        if ((l.a == x && l.b == y) || (l.a == y && l.b == x)) return &l;
    return nullptr;
}
} // namespace

void TestNetworkMap::parsesRecords_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("neighbours");
    QTest::newRow("padded") << record("00000001", 3, {{"00000002", 7, 200, 0x11}}) << true << 1;
    // The 18 groups must all be counted: 16 is what short records are padded to, not a limit on
    // reading.
    QTest::newRow("more than 16") << record("00000001", 0, QList<NetInfoEntry>(18, {"x", 1, 2, 3}))
                                  << true << 18;
    // The id "x" is no number, so the AB group is dropped whole and reading goes on with CD, which
    // leaves one neighbour.
    QTest::newRow("bad group skipped") << "00000001\t0\tAB\tx\t1\t2\tCD\t4\t5\t6" << true << 1;
    // A group needs four fields and this one has three; the record itself stays valid, with no
    // neighbours.
    QTest::newRow("cut group ignored") << "00000001\t0\tAB\t1\t2" << true << 0;
    QTest::newRow("no NAD") << "00000001" << false << 0;
    QTest::newRow("NAD not a number") << "00000001\tq" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

void TestNetworkMap::parsesRecords() {
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(int, neighbours);
    const auto parsed = ParseNetInfoRecord(line);
    QCOMPARE(parsed.has_value(), valid);
    // An invalid line yields no value to look into, so the count is compared only when there is
    // one.
    if (parsed) QCOMPARE(parsed->neighbours.size(), neighbours);
}

void TestNetworkMap::bands_data() {
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("band");
    // The rows sit on both sides of each limit, 200, 150 and 100, so a limit moved by one fails a
    // row.
    QTest::newRow("255") << 255 << int(LinkBand::Excellent);
    QTest::newRow("200") << 200 << int(LinkBand::Excellent);
    QTest::newRow("199") << 199 << int(LinkBand::Good);
    QTest::newRow("150") << 150 << int(LinkBand::Good);
    QTest::newRow("149") << 149 << int(LinkBand::Fair);
    QTest::newRow("100") << 100 << int(LinkBand::Fair);
    QTest::newRow("99") << 99 << int(LinkBand::Poor);
    QTest::newRow("0") << 0 << int(LinkBand::Poor);
}

void TestNetworkMap::bands() {
    QFETCH(int, quality);
    QFETCH(int, band);
    QCOMPARE(int(LinkBandFor(quality)), band);
}

void TestNetworkMap::ringsLinksAndApart() {
    const NetworkMap map = NetworkMap::Build(fixture());
    // Returns a copy of the node, looked up by serial number or, for a node that was only heard,
    // by its key.
    const auto node = [&](const char* sn) { return map.nodes()[size_t(map.indexOf(sn))]; };
    QCOMPARE(map.coordinator(), map.indexOf("100000000"));
    QCOMPARE(node("100000000").hop, 0);
    QCOMPARE(node("100000000").pos, QPointF(0, 0));
    QCOMPARE(node("200000001").hop, 1);
    QCOMPARE(node("200000002").hop, 1);
    QCOMPARE(node("200000004").hop, 2);
    QCOMPARE(node("200000004").parent, map.indexOf("200000001"));
    // Heard only: placed one ring beyond the node that hears it, not marked.
    QCOMPARE(node("00000006").hop, 2);
    QVERIFY(!node("00000006").apart && !node("00000006").unanswered);
    // Asked in vain: apart and marked. Not asked yet: placed by the address table's parent.
    QVERIFY(node("200000005").unanswered);
    QVERIFY(node("200000005").apart);
    QVERIFY(!node("200000007").unanswered && !node("200000007").apart);
    // G's only source is its address row: parent 0x1001 is A on ring 1, which puts G on ring 2.
    QCOMPARE(node("200000007").hop, 2);
    QCOMPARE(node("200000007").parent, map.indexOf("200000001"));
    for (const char* sn : {"200000001", "200000002", "200000004", "00000006", "200000007"}) {
        // The reference keeps the returned copy alive until the end of the loop body.
        const MapNode& n = node(sn);
        QCOMPARE(std::hypot(n.pos.x(), n.pos.y()), map.ringRadius(n.hop));
    }
    // Ring 2 is the outermost one in this network, so E stands to the right of all the rings.
    QVERIFY(node("200000005").pos.x() > map.ringRadius(2));
    // Branches: the coordinator's holds every placed node; a leaf only itself.
    const std::vector<MapBranch> branches = BranchesOf(map);
    const auto branch = [&](const char* sn) { return branches[size_t(map.indexOf(sn))]; };
    QCOMPARE(branch("200000004").nodes, 1);
    QCOMPARE(branch("200000004").reach, 0.0);
    // Counting direct children is enough because D and G have none themselves: A plus two gives 3.
    QCOMPARE(branch("200000001").nodes,
             1 + int(std::count_if(map.nodes().begin(), map.nodes().end(), [&](const MapNode& n) {
                 return n.parent == map.indexOf("200000001");
             })));
    const QPointF d = node("200000004").pos - node("200000001").pos;
    // Reach covers at least the distance from A to its child D; it may be more, since G hangs
    // below A as well.
    QVERIFY(branch("200000001").reach >= std::hypot(d.x(), d.y()));
    int reached = 0; // nodes with a known way to the coordinator
    for (const MapNode& n : map.nodes())
        reached += n.hop >= 0 ? 1 : 0;
    QCOMPARE(branch("100000000").nodes, reached);
    // Device-table data reaches the nodes; B and the heard node are missing from it.
    QCOMPARE(node("200000001").alias, QStringLiteral("0x 00 00 00 00 00 00 01 01"));
    QCOMPARE(node("200000004").address, QStringLiteral("4"));
    QVERIFY(node("200000001").inDeviceTable);
    QVERIFY(!node("200000002").inDeviceTable);
    QVERIFY(node("200000001").record.startsWith(QStringLiteral("00000001\t1\t00000000")));

    struct Expected {
        const char* a;
        const char* b;
        int quality;
        bool parent;
    };
    // C to B is 160 one way and 150 the other, so 150 is expected. A to B and B to F are reported
    // from one end only and keep that figure. G has a parent but no link, as no record gives a
    // quality for it.
    const Expected links[] = {{"100000000", "200000001", 228, true},
                              {"100000000", "200000002", 150, true},
                              {"200000001", "200000002", 120, false},
                              {"200000001", "200000004", 90, true},
                              {"200000002", "00000006", 40, false}};
    // Checked first because the loop looks only for the expected links and would not notice an
    // extra one.
    QCOMPARE(map.links().size(), std::size(links));
    for (const Expected& e : links) {
        const MapLink* l = linkBetween(map, e.a, e.b);
        // Leaves the test when the link is missing, before the pointer is used.
        QVERIFY2(l, e.b);
        QCOMPARE(l->linkQuality, e.quality); // the worse side
        QCOMPARE(l->parentLink, e.parent);
    }
    QCOMPARE(LinkBandFor(linkBetween(map, "100000000", "200000001")->linkQuality),
             LinkBand::Excellent);
    QCOMPARE(LinkBandFor(linkBetween(map, "200000002", "00000006")->linkQuality), LinkBand::Poor);
}

// Serial numbers 100000001 and 200000001 share the key 00000001; network addresses part them.
void TestNetworkMap::foldsBranchesTooSmallToRead() {
    const NetworkMap map = NetworkMap::Build(fixture());
    const std::vector<MapBranch> branches = BranchesOf(map);
    const int a = map.indexOf("200000001");
    const int coordinator = map.coordinator();
    const auto shownCount = [](const MapFolding& f) {
        return std::count(f.shown.begin(), f.shown.end(), char(1));
    };
    // At full size nothing folds.
    const MapFolding full = FoldMap(map, branches, 1.0);
    QCOMPARE(shownCount(full), qsizetype(map.nodes().size()));
    QVERIFY(std::none_of(full.folded.begin(), full.folded.end(), [](char f) { return f; }));
    // Zoomed out until A's branch is shorter than the fold: A stands for its branch.
    const double scale = 0.8 * kMapFoldPixels / branches[size_t(a)].reach;
    // At this scale A's branch measures 0.8 of the fold length. The coordinator's branch must
    // still reach the full length, or the whole map could fold into the coordinator and the checks
    // on A would fail.
    QVERIFY(branches[size_t(coordinator)].reach * scale >= kMapFoldPixels);
    const MapFolding folded = FoldMap(map, branches, scale);
    QVERIFY(folded.shown[size_t(a)] && folded.folded[size_t(a)]);
    QCOMPARE(folded.branchNodes[size_t(a)], branches[size_t(a)].nodes);
    QVERIFY(folded.individual(coordinator));
    for (size_t i = 0; i < map.nodes().size(); ++i)
        if (map.nodes()[i].parent == a) QVERIFY(!folded.shown[i]);
    // A stays visible in place of its branch: 7 nodes less the 3 in the branch plus A itself
    // leaves 5.
    QCOMPARE(shownCount(folded), qsizetype(map.nodes().size()) - branches[size_t(a)].nodes + 1);
    // Opened by hand, it stays open.
    std::vector<char> open(map.nodes().size(), 0);
    // Same scale as before, so only this mark can make the difference.
    open[size_t(a)] = 1;
    QVERIFY(FoldMap(map, branches, scale, open).individual(a));
}

// The key is the last eight digits, so the coordinator and the router both answer to 00000001. The
// router names its parent as 00000001 at address 0, the coordinator names its child as 00000001 at
// 0x1001, and only the address tells which node is meant.
void TestNetworkMap::keysSharedByTwoNodesStayTwoNodes() {
    MapInput in;
    in.devices = {{"100000001", {}, {}, true}};
    in.records = {
        {"100000001", record("00000001", 1, {{"00000001", 0x1001, 220, 0x11}})},
        {"200000001",
         record("00000001", 1, {{"00000001", 0, 220, 0x10}, {"00000005", 0x2001, 190, 0x11}})},
        {"200000005", record("00000005", 0, {{"00000001", 0x1001, 190, 0x10}})},
    };
    const NetworkMap map = NetworkMap::Build(in);
    // Merging the two would leave 2 nodes; taking a neighbour entry for a node of its own would
    // give more than 3.
    QCOMPARE(map.nodes().size(), size_t(3));
    QCOMPARE(map.nodes()[size_t(map.indexOf("100000001"))].hop, 0);
    QCOMPARE(map.nodes()[size_t(map.indexOf("200000001"))].hop, 1);
    QCOMPARE(map.nodes()[size_t(map.indexOf("200000005"))].hop, 2);
}

// A wide tree: every ring's neighbours stay a label's height apart, and the rings a label's
// length, so the radial labels never overlap.
void TestNetworkMap::labelsKeepClearAtTwoHundredNodes() {
    MapInput in;
    in.devices = {{"100000000", {}, {}, true}};
    // Routers 1 to 12 form ring 1 and appear only here, in the coordinator's record; they send
    // none themselves.
    QList<NetInfoEntry> top;
    for (int i = 1; i <= 12; ++i)
        top.append({QStringLiteral("0000%1").arg(i, 4, 10, QChar(u'0')), 0x100 + i, 200, 0x11});
    in.records.push_back({"100000000", record("00000000", 12, top)});
    for (int i = 13; i <= 200; ++i) {
        // Routers 13 to 60 go under 1 to 12, four each: 13 % 12 + 1 is 2. Routers 61 to 200 go
        // under 13 to 60, two or three each: 61 % 48 + 13 is 26. That makes rings of 12, 48 and
        // 140 nodes.
        const int parent = i <= 60 ? (i % 12) + 1 : (i % 48) + 13;
        in.records.push_back({QStringLiteral("2%1").arg(i, 8, 10, QChar(u'0')),
                              record(QStringLiteral("%1").arg(i, 8, 10, QChar(u'0')), 0,
                                     {{QStringLiteral("%1").arg(parent, 8, 10, QChar(u'0')),
                                       0x100 + parent, 180, 0x10}})});
    }
    const MapMetrics m;
    const NetworkMap map = NetworkMap::Build(in, m);
    // The coordinator's own place counts as ring 0, so three rings of routers make 4.
    QCOMPARE(map.ringCount(), 4);
    const double spacing = std::max(m.labelHeight, 2 * m.nodeRadius);
    // Starts at 2, so the step from the centre to ring 1 is left unchecked.
    for (int hop = 2; hop < map.ringCount(); ++hop)
        QVERIFY(map.ringRadius(hop) - map.ringRadius(hop - 1) >= 2 * m.nodeRadius + m.labelLength);
    for (int hop = 1; hop < map.ringCount(); ++hop) {
        std::vector<QPointF> ring;
        for (const MapNode& n : map.nodes())
            if (!n.apart && n.hop == hop) ring.push_back(n.pos);
        // Compares every pair, not just nodes next to each other in the list, so the place where
        // the ring closes is covered too.
        for (size_t i = 0; i < ring.size(); ++i)
            for (size_t j = i + 1; j < ring.size(); ++j) {
                const QPointF d = ring[i] - ring[j];
                // The small allowance absorbs rounding in the computed positions.
                QVERIFY2(std::hypot(d.x(), d.y()) >= spacing - 1e-6,
                         qPrintable(QStringLiteral("ring %1").arg(hop)));
            }
    }
}

// Each answering router's link to its parent and its hops reach the modem figures.
void TestNetworkMap::feedsModemFigures() {
    ModemStats stats;
    TakeSurvey(stats, NetworkMap::Build(fixture()));
    QHash<QString, std::pair<int, int>> seen;
    for (const ModemFigures& m : stats.modems())
        seen.insert(m.sn, {m.linkQuality, m.hops});
    // The figure is the worse side of the link to the parent, 228 of 230 and 228; A's other links,
    // 120 to B and 90 to D, must not show up here.
    QCOMPARE(seen.value("200000001"), std::pair(228, 1));
    QCOMPARE(seen.value("200000002"), std::pair(150, 1));
    QCOMPARE(seen.value("200000004"), std::pair(90, 2));
    QVERIFY(!seen.contains("100000000")); // the coordinator
    QVERIFY(!seen.contains("200000005")); // asked in vain
}

// Runs without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TestNetworkMap)
#include "tst_networkmap.moc"
