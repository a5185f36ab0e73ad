/*
 * Turns neighbourhood records, the address table and the device table into a graph of nodes and
 * links, then gives the nodes hop counts and positions. Build() merges the sources, placeHops()
 * settles parents and hops, and layout() relies on both. Nodes are named by their index in nodes_,
 * from which nothing is removed, so an index stays good while the vector grows but a reference may
 * not. BranchesOf() and FoldMap() work on the finished map through parent and pos, the second
 * using the first's result.
 */
#include "survey/NetworkMap.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>

namespace {
constexpr int kRecordHead = 2;  // key, NAD
constexpr int kGroupFields = 4; // key, identifier, link quality, relation
constexpr char kPadding[] = "-1";

// Band lower bounds, best first.
constexpr int kBandFloor[kLinkBandCount] = {200, 150, 100, 0};
} // namespace

std::optional<ParsedNetInfo> ParseNetInfoRecord(const QString& line) {
    // Views into the line: a survey of thousands of nodes parses every record more than once.
    const QList<QStringView> fields = QStringView(line).split(u'\t');
    if (fields.size() < kRecordHead || fields[0].isEmpty()) return std::nullopt;
    bool ok = false;
    ParsedNetInfo parsed;
    parsed.key = fields[0].toString();
    parsed.nad = fields[1].toInt(&ok);
    if (!ok) return std::nullopt;
    // Steps over whole groups and ignores a cut-off tail: 10 fields give groups at 2 and 6, while
    // 9 fields give just the one at 2, since 6 + 4 exceeds 9.
    for (qsizetype at = kRecordHead; at + kGroupFields <= fields.size(); at += kGroupFields) {
        if (fields[at] == QLatin1String(kPadding) || fields[at].isEmpty()) continue;
        NetInfoEntry entry;
        entry.key = fields[at].toString();
        bool idOk = false, lqOk = false, relOk = false;
        entry.id = fields[at + 1].toInt(&idOk);
        entry.linkQuality = fields[at + 2].toInt(&lqOk);
        entry.relation = fields[at + 3].toInt(&relOk);
        if (idOk && lqOk && relOk) parsed.neighbours.append(entry);
    }
    return parsed;
}

// Takes eight characters after the first, so "123456789" becomes "23456789". A string already cut
// to a key would lose a character here, which is why addNode() checks the length first.
QString NodeKey(const QString& sn) {
    return sn.mid(1, 8);
}

LinkBand LinkBandFor(int linkQuality) {
    // Bands are tried best first, so the first floor reached decides: 172 misses 200 but reaches
    // 150 and is Good. A negative quality reaches no floor and falls through to Poor.
    for (int band = 0; band < kLinkBandCount; ++band)
        if (linkQuality >= kBandFloor[band]) return LinkBand(band);
    return LinkBand::Poor;
}

QString LinkBandText(LinkBand band) {
    const int b = int(band);
    // The top band has no upper bound to show, and the bottom one is written by the floor above
    // it, "< 100". A middle band ends one below the next better floor, as in "150–199".
    if (b == 0) return QStringLiteral("≥ %1").arg(kBandFloor[0]);
    if (b == kLinkBandCount - 1) return QStringLiteral("< %1").arg(kBandFloor[b - 1]);
    return QStringLiteral("%1–%2").arg(kBandFloor[b]).arg(kBandFloor[b - 1] - 1);
}

int NetworkMap::indexOf(const QString& sn) const {
    return bySn_.value(sn, -1);
}

// Finds or creates the node with this name. A name longer than 8 characters counts as a full
// serial number and its key is derived; a shorter one serves as both name and key. A negative
// networkId leaves a known address untouched.
int NetworkMap::addNode(const QString& sn, int networkId) {
    int at = indexOf(sn);
    if (at < 0) {
        MapNode node;
        node.sn = sn;
        node.key = sn.size() > 8 ? NodeKey(sn) : sn;
        nodes_.push_back(node);
        at = int(nodes_.size()) - 1;
        bySn_.insert(sn, at);
        byKey_[node.key].append(at);
    }
    if (networkId >= 0) nodes_[size_t(at)].networkId = networkId;
    return at;
}

// Gives a node known by its key its full serial number. The key and byKey_ stay as they are, so
// the caller must pass a number that has the same key.
void NetworkMap::rename(int node, const QString& sn) {
    MapNode& n = nodes_[size_t(node)];
    if (n.sn == sn) return;
    // The old name is dropped only while it still leads to this node, so another node's entry is
    // not lost.
    if (bySn_.value(n.sn, -1) == node) bySn_.remove(n.sn);
    n.sn = sn;
    bySn_.insert(sn, node);
}

// An exact address match wins over a node whose address is unknown. Suppose a key has one node at
// address 5 and one without an address: asking for 7 takes the second and gives it 7, so later
// entries for 7 find it directly. With no such node left, addNode() looks the key up as a name.
int NetworkMap::resolve(const QString& key, int networkId) {
    int unknown = -1;
    const auto found = byKey_.constFind(key);
    if (found != byKey_.cend())
        for (int i : *found) {
            MapNode& n = nodes_[size_t(i)];
            if (n.networkId == networkId) return i;
            if (n.networkId < 0 && unknown < 0) unknown = i;
        }
    if (unknown >= 0) {
        nodes_[size_t(unknown)].networkId = networkId;
        return unknown;
    }
    return addNode(key, networkId);
}

// The order of the sources matters: the coordinator and the address table come first, because they
// bring full serial numbers and addresses, which resolve() then uses to tell nodes with equal keys
// apart. Without one parsable record the map is empty, even if the tables have rows.
NetworkMap NetworkMap::Build(const MapInput& input, const MapMetrics& metrics, bool placed) {
    NetworkMap map;
    map.metrics_ = metrics;
    struct Report {
        QString sn; // full serial number, or the key when not known
        ParsedNetInfo parsed;
        QString line;
    };
    std::vector<Report> records; // one per node: the last one wins
    QSet<QString> seen;          // from the last record back, so the last one of a node wins
    for (auto r = input.records.rbegin(); r != input.records.rend(); ++r)
        if (auto parsed = ParseNetInfoRecord(r->line)) {
            const QString sn = r->sn.isEmpty() ? parsed->key : r->sn;
            if (seen.contains(sn)) continue;
            seen.insert(sn);
            records.push_back({sn, *parsed, r->line});
        }
    // The backward walk collected the records last to first; this restores input order, which
    // decides node indices and which of two competing parent reports counts.
    std::reverse(records.begin(), records.end());
    if (records.empty()) return map;

    QString coordinatorSN; // the last coordinator row's
    for (const MapInput::Device& d : input.devices)
        if (d.coordinator && !d.sn.isEmpty()) coordinatorSN = d.sn;
    if (!coordinatorSN.isEmpty()) map.coordinator_ = map.addNode(coordinatorSN, 0);

    std::vector<int> tableParent; // pID per node, -1 when the address table does not hold it
    QHash<int, int> byNetworkAddress;
    for (const MapInput::Routed& r : input.addressTable) {
        if (r.sn.isEmpty()) continue;
        const bool coordinator = map.coordinator_ >= 0 && map.indexOf(r.sn) == map.coordinator_;
        // The coordinator's row keeps address 0 whatever its dID says, because 0 is the address by
        // which neighbour entries and parent ids refer to it.
        const int n = map.addNode(r.sn, coordinator ? 0 : r.dID);
        byNetworkAddress.insert(map.nodes_[size_t(n)].networkId, n);
        tableParent.resize(map.nodes_.size(), -1);
        tableParent[size_t(n)] = r.pID;
    }
    std::vector<int> recordNode;
    // A full serial number is looked up as it is. A bare key goes through resolve() with -1, which
    // prefers a node of that key whose address is unknown.
    for (const Report& r : records)
        recordNode.push_back(r.sn.size() > 8 ? map.addNode(r.sn) : map.resolve(r.sn, -1));
    if (map.coordinator_ < 0) // the network address 0 is the coordinator's
        for (const Report& r : records)
            for (const NetInfoEntry& e : r.parsed.neighbours)
                if (e.id == 0 && map.coordinator_ < 0) map.coordinator_ = map.resolve(e.key, 0);
    // Sized after the coordinator search, which may add nodes. Nodes added later, while the links
    // are read, lie beyond its end and count as not reporting.
    std::vector<char> reporting(map.nodes_.size(), 0);
    for (int n : recordNode)
        reporting[size_t(n)] = 1;

    QHash<quint64, int> linkAt; // both ends' indices, the smaller first
    std::vector<int> recordParent;
    // Grows the list on demand, as resolve() can add nodes between calls. The returned reference
    // holds only until the next call, so it is used at once.
    const auto parentOf = [&](int n) -> int& {
        recordParent.resize(map.nodes_.size(), -1);
        return recordParent[size_t(n)];
    };
    for (size_t r = 0; r < records.size(); ++r) {
        const int a = recordNode[r];
        map.nodes_[size_t(a)].answered = true;
        map.nodes_[size_t(a)].record = records[r].line;
        for (const NetInfoEntry& e : records[r].parsed.neighbours) {
            const int b = map.resolve(e.key, e.id);
            if (b == a) continue;
            // The low four bits hold the relation: 0x31 & 0x0F is 1, a child, whatever the
            // availability bits say.
            const int relation = e.relation & 0x0F;
            if (relation == kRelParent) parentOf(a) = b;
            // A child's own report names its parent; a parent's word counts only without one.
            const bool reported = size_t(b) < reporting.size() && reporting[size_t(b)];
            if (relation == kRelChild && !reported && parentOf(b) < 0) parentOf(b) = a;
            const auto pair = std::minmax(a, b);
            // Packing the ordered pair makes both directions meet in one link: reports from 7
            // about 3 and from 3 about 7 both give 3 in the high half and 7 in the low half.
            const quint64 ends = quint64(quint32(pair.first)) << 32 | quint32(pair.second);
            auto it = linkAt.find(ends);
            if (it == linkAt.end()) {
                it = linkAt.insert(ends, int(map.links_.size()));
                map.links_.push_back({pair.first, pair.second, e.linkQuality, false});
            }
            MapLink& link = map.links_[size_t(it.value())];
            // Keeps the worst report: 180 from one end and 140 from the other leave 140.
            link.linkQuality = std::min(link.linkQuality, e.linkQuality);
            link.parentLink = link.parentLink || relation == kRelParent || relation == kRelChild;
        }
    }
    // Neighbour entries may have added nodes since these lists were last sized; the loop below
    // indexes both by node.
    tableParent.resize(map.nodes_.size(), -1);
    recordParent.resize(map.nodes_.size(), -1);

    for (const MapInput::Device& d : input.devices) {
        if (d.sn.isEmpty()) continue;
        int n = map.indexOf(d.sn);
        if (n < 0) n = map.indexOf(NodeKey(d.sn)); // heard, known only by its key
        if (n < 0) continue;
        // Must come before the unanswered test below, which compares full serial numbers and would
        // miss a node still named by its key.
        map.rename(n, d.sn);
        MapNode& node = map.nodes_[size_t(n)];
        node.alias = d.alias;
        node.address = d.address;
        node.inDeviceTable = true;
    }

    const QSet<QString> unanswered(input.unanswered.begin(), input.unanswered.end());
    for (size_t i = 0; i < map.nodes_.size(); ++i) {
        MapNode& node = map.nodes_[i];
        node.coordinator = int(i) == map.coordinator_;
        node.unanswered = !node.answered && unanswered.contains(node.sn);
        // The node's own report names its parent; else a parent's report, else the table.
        int parent = recordParent[i];
        // A pID of 0 means the coordinator; another value is looked up among the table's addresses
        // and gives -1 when no row has it.
        if (parent < 0 && tableParent[i] >= 0)
            parent =
                tableParent[i] == 0 ? map.coordinator_ : byNetworkAddress.value(tableParent[i], -1);
        node.parent = parent == int(i) ? -1 : parent;
    }
    map.placeHops();
    if (placed) map.layout();
    return map;
}

// Hops along the parent chains; nodes whose chain misses the coordinator take the shortest
// way over heard links from nodes already placed.
void NetworkMap::placeHops() {
    // With no centre to count from, hops stay at -1 and the whole map goes to the apart column.
    if (coordinator_ < 0) {
        for (MapNode& n : nodes_)
            n.apart = true;
        return;
    }
    std::vector<int> state(nodes_.size(), 0); // 0 new, 1 on the current chain, 2 done
    nodes_[size_t(coordinator_)].hop = 0;
    nodes_[size_t(coordinator_)].parent = -1;
    state[size_t(coordinator_)] = 2;
    for (size_t start = 0; start < nodes_.size(); ++start) {
        std::vector<int> chain;
        int at = int(start);
        // Climbs until it meets a finished node, a node of this same chain or the end. For B under
        // A under the coordinator, starting at B collects B, A and stops at hop 0; the backward
        // pass then gives A hop 1 and B hop 2.
        while (at >= 0 && state[size_t(at)] == 0) {
            state[size_t(at)] = 1;
            chain.push_back(at);
            at = nodes_[size_t(at)].parent;
        }
        // A chain that ends at a placed node inherits its hops; a loop or a dead end does not.
        int hop = at >= 0 && state[size_t(at)] == 2 ? nodes_[size_t(at)].hop : -1;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (hop >= 0) ++hop;
            nodes_[size_t(*it)].hop = hop;
            state[size_t(*it)] = 2;
        }
    }
    std::vector<std::vector<int>> adjacent(nodes_.size());
    for (const MapLink& l : links_) {
        adjacent[size_t(l.a)].push_back(l.b);
        adjacent[size_t(l.b)].push_back(l.a);
    }
    // Ordered by hop, so the nearest placed node is expanded first and an unplaced node gets its
    // smallest possible count. Several nodes may share a hop, hence the multimap.
    std::multimap<int, int> frontier;
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].hop >= 0) frontier.emplace(nodes_[i].hop, int(i));
    while (!frontier.empty()) {
        const auto [hop, n] = *frontier.begin();
        frontier.erase(frontier.begin());
        for (int m : adjacent[size_t(n)])
            if (nodes_[size_t(m)].hop < 0) {
                nodes_[size_t(m)].hop = hop + 1;
                // Replaces a parent that led nowhere or into a loop, so that the parent chain
                // agrees with the new hop count.
                nodes_[size_t(m)].parent = n;
                frontier.emplace(hop + 1, m);
            }
    }
    for (MapNode& n : nodes_) {
        // An unanswered node may still have a hop and a parent; it stands apart all the same and
        // keeps both.
        n.apart = n.unanswered || n.hop < 0;
        if (n.hop < 0) n.parent = -1;
    }
}

void NetworkMap::layout() {
    const MapMetrics& m = metrics_;
    // With the default metrics spacing is max(14, 14) + 6 = 20 and ringStep is 14 + 18 + 64 = 96.
    const double spacing = std::max(m.labelHeight, 2 * m.nodeRadius) + m.gap;
    const double ringStep = 2 * m.nodeRadius + 3 * m.gap + m.labelLength;
    const int count = int(nodes_.size());

    // The wedge tree: every drawn node hangs below its nearest drawn ancestor.
    std::vector<std::vector<int>> children(static_cast<size_t>(count));
    int maxHop = 0;
    for (int i = 0; i < count; ++i) {
        const MapNode& n = nodes_[size_t(i)];
        if (n.apart || i == coordinator_) continue;
        int up = n.parent;
        // A node below an apart one is hung on the next drawn ancestor but stays on the ring of
        // its own hop count. The climb ends at the coordinator even if that is apart itself.
        while (up >= 0 && up != coordinator_ && nodes_[size_t(up)].apart)
            up = nodes_[size_t(up)].parent;
        children[size_t(up < 0 ? coordinator_ : up)].push_back(i);
        maxHop = std::max(maxHop, n.hop);
    }
    for (auto& list : children)
        std::sort(list.begin(), list.end(),
                  [this](int a, int b) { return nodes_[size_t(a)].key < nodes_[size_t(b)].key; });
    std::vector<double> weight(size_t(count), 0);
    // A leaf weighs 1 and an inner node the sum of its children, so a weight is the number of
    // leaves below. The lambda receives itself as an argument because it cannot name itself.
    const auto weigh = [&](auto&& self, int n) -> double {
        double w = 0;
        for (int c : children[size_t(n)])
            w += self(self, c);
        return weight[size_t(n)] = std::max(1.0, w);
    };
    if (coordinator_ >= 0) weigh(weigh, coordinator_);

    // Each node takes the middle of its wedge; children share the wedge by weight.
    std::vector<std::vector<int>> rings(size_t(maxHop + 1));
    const auto spread = [&](auto&& self, int n, double from, double span) -> void {
        double at = from;
        for (int c : children[size_t(n)]) {
            // Children of weight 1 and 3 split the full circle into 90 and 270 degrees. Starting
            // from -90, the first sits at -45 and the second at 135, each in the middle of its
            // wedge.
            const double share = span * weight[size_t(c)] / weight[size_t(n)];
            nodes_[size_t(c)].angle = at + share / 2;
            rings[size_t(nodes_[size_t(c)].hop)].push_back(c);
            self(self, c, at, share);
            at += share;
        }
    };
    if (coordinator_ >= 0) {
        spread(spread, coordinator_, -M_PI / 2, 2 * M_PI);
        nodes_[size_t(coordinator_)].angle = M_PI / 2;
    }

    // Rings far enough apart for the labels between them, and wide enough for their nodes.
    radii_.assign(coordinator_ >= 0 ? size_t(maxHop + 1) : 0, 0.0);
    for (size_t hop = 1; hop < radii_.size(); ++hop) {
        std::vector<double> angles;
        for (int n : rings[hop])
            angles.push_back(nodes_[size_t(n)].angle);
        std::sort(angles.begin(), angles.end());
        double radius =
            radii_[hop - 1] +
            (hop == 1 ? m.coordinatorRadius + m.nodeRadius + m.labelLength / 2 + m.gap : ringStep);
        // Neighbours on a ring of radius r with an angle of 2 * half between them are 2r *
        // sin(half) apart, which must reach spacing. Thirty evenly spread nodes have half = 6
        // degrees, so a spacing of 20 needs a radius of about 95.7.
        for (size_t k = 0; angles.size() > 1 && k < angles.size(); ++k) {
            // The last node's neighbour is the first one, a full turn further on.
            const double next = k + 1 < angles.size() ? angles[k + 1] : angles[0] + 2 * M_PI;
            // The lower limit keeps two equal angles from causing a division by zero.
            const double half = std::max((next - angles[k]) / 2, 1e-6);
            if (half < M_PI / 2) radius = std::max(radius, spacing / (2 * std::sin(half)));
        }
        radii_[hop] = radius;
    }
    for (MapNode& n : nodes_)
        if (!n.apart && n.hop >= 0)
            n.pos = QPointF(std::cos(n.angle), std::sin(n.angle)) * radii_[size_t(n.hop)];

    // The apart column: unanswered nodes first, then those without a way to the coordinator.
    std::vector<int> apart;
    for (int i = 0; i < count; ++i)
        if (nodes_[size_t(i)].apart) apart.push_back(i);
    std::stable_sort(apart.begin(), apart.end(), [this](int a, int b) {
        const MapNode& x = nodes_[size_t(a)];
        const MapNode& y = nodes_[size_t(b)];
        if (x.unanswered != y.unanswered) return x.unanswered;
        return x.key < y.key;
    });
    const double outer = radii_.empty() ? 0 : radii_.back() + m.nodeRadius + m.gap + m.labelLength;
    const double cell = spacing + m.gap;
    const double columnWidth = 2 * m.nodeRadius + 4 * m.gap + m.labelLength;
    // At least 8 per column, else as many cells as fit the map's height: outer = 200 and cell = 26
    // give 400 / 26, so 15. Item 17 then lands in column 1, row 2.
    const int perColumn = std::max(8, int(2 * outer / cell));
    apartOrigin_ = QPointF(outer + 4 * m.gap + (outer > 0 ? m.labelLength : 0), -outer);
    for (size_t k = 0; k < apart.size(); ++k) {
        MapNode& n = nodes_[size_t(apart[k])];
        n.angle = 0;
        n.pos = apartOrigin_ + QPointF(m.nodeRadius + double(int(k) / perColumn) * columnWidth,
                                       m.nodeRadius + double(int(k) % perColumn) * cell);
    }
}

namespace {
// Inverts the parent links. A node that is its own parent, or whose parent is out of range, is
// listed under nobody.
std::vector<std::vector<int>> childrenOf(const std::vector<MapNode>& nodes) {
    const int count = int(nodes.size());
    auto children = std::vector<std::vector<int>>(size_t(count));
    for (int i = 0; i < count; ++i)
        if (const int p = nodes[size_t(i)].parent; p >= 0 && p < count && p != i)
            children[size_t(p)].push_back(i);
    return children;
}
} // namespace

std::vector<MapBranch> BranchesOf(const NetworkMap& map) {
    const std::vector<MapNode>& nodes = map.nodes();
    const int count = int(nodes.size());
    const std::vector<std::vector<int>> children = childrenOf(nodes);
    auto branches = std::vector<MapBranch>(size_t(count));
    // Depth first from every node not yet reached, children finished before their parent.
    std::vector<char> state(size_t(count), 0); // 0 new, 1 on the path, 2 done
    std::vector<std::pair<int, size_t>> path;
    for (int root = 0; root < count; ++root) {
        if (state[size_t(root)]) continue;
        path.push_back({root, 0});
        state[size_t(root)] = 1;
        while (!path.empty()) {
            // These are references into path, and push_back() may move its elements. That is why
            // next is advanced before the push and neither is used after it.
            auto& [node, next] = path.back();
            if (next < children[size_t(node)].size()) {
                const int child = children[size_t(node)][next++];
                if (state[size_t(child)] == 0) {
                    state[size_t(child)] = 1;
                    path.push_back({child, 0});
                }
                continue;
            }
            MapBranch& branch = branches[size_t(node)];
            for (const int child : children[size_t(node)]) {
                if (state[size_t(child)] != 2) continue; // the loop's way back
                const MapBranch& below = branches[size_t(child)];
                branch.nodes += below.nodes;
                const QPointF d = nodes[size_t(child)].pos - nodes[size_t(node)].pos;
                // Reach adds up the distances along the parent lines and keeps the longest: steps
                // of 10 and then 15 give the top node 25, the middle one 15 and the leaf 0.
                branch.reach = std::max(branch.reach, std::hypot(d.x(), d.y()) + below.reach);
            }
            state[size_t(node)] = 2;
            path.pop_back();
        }
    }
    return branches;
}

MapFolding FoldMap(const NetworkMap& map, const std::vector<MapBranch>& branches, double scale,
                   const std::vector<char>& open) {
    const std::vector<MapNode>& nodes = map.nodes();
    const size_t count = nodes.size();
    const std::vector<std::vector<int>> children = childrenOf(nodes);
    MapFolding folding{std::vector<char>(count, 0), std::vector<char>(count, 0),
                       std::vector<int>(count, 1)};
    // A list shorter than the map leaves the remaining nodes at a count of 1.
    for (size_t i = 0; i < count && i < branches.size(); ++i)
        folding.branchNodes[i] = branches[i].nodes;
    // At full size every node is readable.
    const auto fold = [&](int node) {
        // A reach of 100 is 40 pixels at scale 0.4 and folds, but 50 pixels at 0.5 and stays open.
        // A node without children has nothing to fold, and one beyond the end of open counts as
        // not opened.
        return scale < 1 && !children[size_t(node)].empty() && size_t(node) < branches.size() &&
               branches[size_t(node)].reach * scale < kMapFoldPixels &&
               !(size_t(node) < open.size() && open[size_t(node)]);
    };
    // From the roots down; then any node a loop of parents kept from them stands as a root.
    std::vector<char> reached(count, 0);
    std::vector<std::pair<int, bool>> stack; // node, under a folded one
    const auto walk = [&](int root) {
        stack.push_back({root, false});
        while (!stack.empty()) {
            const auto [node, hidden] = stack.back();
            stack.pop_back();
            if (reached[size_t(node)]) continue;
            reached[size_t(node)] = 1;
            if (!hidden) {
                folding.shown[size_t(node)] = 1;
                folding.folded[size_t(node)] = fold(node);
            }
            for (const int child : children[size_t(node)])
                stack.push_back({child, hidden || folding.folded[size_t(node)]});
        }
    };
    for (size_t i = 0; i < count; ++i)
        if (const int p = nodes[i].parent; p < 0 || size_t(p) >= count || p == int(i)) walk(int(i));
    for (size_t i = 0; i < count; ++i)
        if (!reached[i]) walk(int(i));
    return folding;
}
