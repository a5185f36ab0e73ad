#include "GeneratedNetwork.h"

#include "devices/DeviceTable.h"
#include "devices/DeviceTexts.h"
#include "link/ModemAddress.h"
#include "tablefiles/CsvTable.h"
#include "tablefiles/TableFiles.h"
#include "tablefiles/TableWorkbook.h"

#include <QPointF>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <vector>

namespace sim {

namespace {
constexpr double kRange = 1.0;       // radio range; nodes farther apart do not hear each other
constexpr double kNodesPerArea = 5;  // density: about this many nodes per circle of the range
constexpr int kChildCapacity = 6;    // a parent takes at most this many children when it can
constexpr int kCoordinatorNode = -1; // node index of the coordinator in the working lists

const QByteArray kMacPrefix = QByteArray::fromHex("00124B00");

QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

// Link quality as heard: strong close by, falling towards the edge of the range, a little noise.
quint8 linkQuality(double distance, QRandomGenerator& random) {
    const double base = 255 - 205 * std::pow(distance / kRange, 1.5);
    const double noisy = base + random.bounded(31) - 15;
    return quint8(std::clamp(int(std::lround(noisy)), 10, 255));
}

struct Node {
    QPointF at;
    int hop = -1;
    int parent = kCoordinatorNode - 1; // none yet
    QList<int> children;
    std::vector<std::pair<int, quint8>> hears; // node, link quality
};
} // namespace

Scenario GenerateNetwork(int routers, quint32 seed) {
    routers = std::clamp(routers, 0, kMaxGeneratedRouters);
    QRandomGenerator random(seed);
    // The built-in defaults of a scenario, so a generated network answers like the default one.
    Scenario s = *ParseScenario(R"({"coordinator": {"sn": "100000000",
        "mac": "00124B0000000001", "alias": "0000000000000001"}})",
                                nullptr);

    // Node 0 is the coordinator at the centre; routers follow at index r + 1.
    const int count = routers + 1;
    std::vector<Node> nodes(static_cast<size_t>(count));
    const double radius = std::max(kRange, std::sqrt(count / kNodesPerArea) * kRange);
    // Evenly over the network's disc, each node within range of one already placed, so the
    // mesh is connected and every node hears about the same number of others.
    for (int i = 1; i < count; ++i) {
        QPointF at;
        bool heard = false;
        while (!heard) {
            const double r = radius * std::sqrt(random.generateDouble());
            const double angle = random.generateDouble() * 2 * M_PI;
            at = QPointF(std::cos(angle), std::sin(angle)) * r;
            for (int j = 0; j < i && !heard; ++j) {
                const QPointF d = nodes[size_t(j)].at - at;
                heard = std::hypot(d.x(), d.y()) <= 0.95 * kRange;
            }
        }
        nodes[size_t(i)].at = at;
    }
    for (int a = 0; a < count; ++a)
        for (int b = 0; b < count; ++b) {
            const QPointF d = nodes[size_t(a)].at - nodes[size_t(b)].at;
            const double distance = std::hypot(d.x(), d.y());
            if (a != b && distance <= kRange)
                nodes[size_t(a)].hears.emplace_back(b, linkQuality(distance, random));
        }

    // Hop by hop from the coordinator: each node takes the best-heard parent one hop closer
    // that still has room, or the best-heard one when none has.
    nodes[0].hop = 0;
    QList<int> ring{0};
    for (int hop = 1; !ring.isEmpty(); ++hop) {
        QList<int> next;
        for (int i : std::as_const(ring))
            for (const auto& [n, quality] : nodes[size_t(i)].hears)
                if (nodes[size_t(n)].hop < 0) {
                    nodes[size_t(n)].hop = hop;
                    next.append(n);
                }
        std::sort(next.begin(), next.end());
        for (int n : std::as_const(next)) {
            Node& node = nodes[size_t(n)];
            int best = -1;
            int bestQuality = -1;
            bool bestHasRoom = false;
            for (const auto& [p, quality] : node.hears) {
                if (nodes[size_t(p)].hop != hop - 1) continue;
                const bool room = nodes[size_t(p)].children.size() < kChildCapacity;
                if ((room && !bestHasRoom) || (room == bestHasRoom && quality > bestQuality)) {
                    best = p;
                    bestQuality = quality;
                    bestHasRoom = room;
                }
            }
            node.parent = best;
            nodes[size_t(best)].children.append(n);
        }
        ring = next;
    }

    // Distinct network addresses; the coordinator's is 0x0000.
    std::vector<quint16> nwk(static_cast<size_t>(count), 0);
    QSet<quint16> used{0};
    for (int i = 1; i < count; ++i) {
        quint16 v = 0;
        while (used.contains(v))
            v = quint16(random.bounded(1, 0xFFF8));
        used.insert(v);
        nwk[size_t(i)] = v;
    }

    const auto serial = [](int i) {
        return i == 0 ? QStringLiteral("100000000")
                      : QStringLiteral("2%1").arg(i, 8, 10, QChar(u'0'));
    };
    // Relation of b as node a sees it, with b's availability for new connections.
    const auto relation = [&](int a, int b) {
        const Node& na = nodes[size_t(a)];
        const Node& nb = nodes[size_t(b)];
        const int kind = na.parent == b ? 0 : nb.parent == a ? 1 : na.parent == nb.parent ? 2 : 3;
        const int available = nb.children.size() < kChildCapacity ? 1 : 0;
        return quint8(available << 4 | kind);
    };
    // Parent and children first, then the best heard, up to a neighbour table's size.
    const auto neighbours = [&](int a) {
        std::vector<std::pair<int, quint8>> order = nodes[size_t(a)].hears;
        const auto rank = [&](int b) { return (relation(a, b) & 0x0F) <= 1 ? 0 : 1; };
        std::stable_sort(order.begin(), order.end(), [&](const auto& x, const auto& y) {
            if (rank(x.first) != rank(y.first)) return rank(x.first) < rank(y.first);
            return x.second > y.second;
        });
        QList<Neighbour> list;
        for (size_t k = 0; k < order.size() && k < size_t(kGeneratedNeighbours); ++k)
            list.append({serial(order[k].first), order[k].second, relation(a, order[k].first)});
        return list;
    };

    s.coordinator.neighbours = neighbours(0);
    for (int i = 1; i < count; ++i) {
        Router r;
        r.sn = serial(i);
        r.mac = kMacPrefix + be32(quint32(0x10000 + i));
        r.alias = QByteArray(4, '\0') + be32(quint32(0x10000 + i));
        r.nwk = nwk[size_t(i)];
        r.parent = nwk[size_t(std::max(nodes[size_t(i)].parent, 0))];
        r.neighbours = neighbours(i);
        r.meter.slave = quint8((i - 1) % 247 + 1);
        r.meter.holding = {quint16(1000 + i % 64536)};
        r.meter.input = {230, 50};
        r.panId = s.coordinator.panId;
        r.channelMask = s.coordinator.channelMask;
        s.routers.append(r);
    }
    return s;
}

bool WriteDeviceTable(const Scenario& scenario, const QString& path, QString* error) {
    const auto row = [](const QString& sn, const QByteArray& mac, const QByteArray& alias) {
        DeviceRow r;
        r.sn = sn;
        r.mac = MacTextFromDigits(QString::fromLatin1(mac.toHex().toUpper()));
        r.alias = AliasText(alias);
        return r;
    };
    std::vector<DeviceRow> rows;
    DeviceRow coordinator =
        row(scenario.coordinator.sn, scenario.coordinator.mac, scenario.coordinator.alias);
    coordinator.type = device_texts::kCoordinator;
    rows.push_back(coordinator);
    for (qsizetype i = 0; i < scenario.routers.size(); ++i) {
        const Router& r = scenario.routers[i];
        DeviceRow router = row(r.sn, r.mac, r.alias);
        router.adr = r.meter.slave;
        router.type = device_texts::kTypes.first();
        rows.push_back(router);
    }
    DeviceTable table;
    table.setRows(std::move(rows));
    // A name without a known extension gets the .xls workbook, as it always did.
    return TableFormatOfName(path) ? SaveTableFile(table, path, kDefaultCsvSeparator, error)
                                   : SaveTableToXls(table, path, error);
}

} // namespace sim
