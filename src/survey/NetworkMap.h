#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// One neighbourhood record (the line the decoder builds from a neighbourhood answer): the
// node's 8-character key, NAD, and its neighbours; "-1" groups are padding and are dropped.
struct NetInfoEntry {
    QString key;
    int id = 0;
    int linkQuality = 0;
    int relation = 0; // high 4 bits availability, low 4 bits relation
};
struct ParsedNetInfo {
    QString key;
    int nad = 0;
    QList<NetInfoEntry> neighbours;
};
// Nothing for a line that has no key and NAD; malformed neighbour groups are skipped.
std::optional<ParsedNetInfo> ParseNetInfoRecord(const QString& line);

// A node's key: its serial number without the first character, as records name nodes.
QString NodeKey(const QString& sn);

// Relation codes of a neighbour entry (low 4 bits).
enum NeighbourRelation { kRelParent = 0, kRelChild = 1, kRelSibling = 2, kRelUnknown = 3 };

// Link quality bands: the map colours links by these.
enum class LinkBand { Excellent, Good, Fair, Poor };
inline constexpr int kLinkBandCount = 4;
LinkBand LinkBandFor(int linkQuality);
// The band's range as the legend shows it, e.g. "≥ 200" or "100–149".
QString LinkBandText(LinkBand band);

// What a map is built from: the records, the address table and the device table.
struct MapInput {
    // A record with the full serial number of the node that sent it (empty when unknown).
    // Keys of 8 characters may repeat across a network; full numbers and network addresses
    // tell such nodes apart.
    struct Record {
        QString sn;
        QString line;
    };
    struct Routed {
        QString sn; // stored serial number
        int dID = 0;
        int pID = 0;
    };
    struct Device {
        QString sn;
        QString alias;
        QString address; // meter address, empty when unset
        bool coordinator = false;
    };
    std::vector<Record> records;
    std::vector<Routed> addressTable;
    std::vector<Device> devices;
    QStringList unanswered; // full serial numbers the survey asked in vain
};

struct MapNode {
    QString key;
    QString sn; // full serial number when known, else the key; identifies the node
    QString alias;
    QString address;
    QString record; // empty: no record
    bool coordinator = false;
    bool inDeviceTable = false;
    bool answered = false;   // a record is there
    bool unanswered = false; // asked by the survey, but no record
    int hop = -1;            // hops from the coordinator; -1: no way to it is known
    bool apart = false;      // drawn apart: did not answer, or no way to the coordinator
    int parent = -1;         // node index, -1 for none
    int networkId = -1;      // network address when known; the coordinator's is 0
    QPointF pos;             // centre, set by the layout
    double angle = 0;        // direction of the node's label, radians
};

struct MapLink {
    int a = 0;
    int b = 0;
    int linkQuality = 0; // the worse of the two sides' reports
    bool parentLink = false;
};

// Sizes the layout keeps apart, in the map's units (pixels at zoom 1).
struct MapMetrics {
    double nodeRadius = 7;
    double coordinatorRadius = 12;
    double labelLength = 64; // the longest label text
    double labelHeight = 14;
    double gap = 6;
};

// The network map: nodes and links from the records, the coordinator in the centre, every
// other node on the ring of its hop count, placed next to its parent's direction; nodes that
// did not answer, or have no way to the coordinator, stand apart in a column on the right.
// A node's branch: the node and every node below it by parent, and how far the branch reaches
// from the node in map units. A drawing folds a branch too small to read into its root.
struct MapBranch {
    int nodes = 1;
    double reach = 0;
};

class NetworkMap {
public:
    // Without `placed` the nodes keep no position (for comparisons, which need none).
    static NetworkMap Build(const MapInput& input, const MapMetrics& metrics = {},
                            bool placed = true);

    const std::vector<MapNode>& nodes() const { return nodes_; }
    const std::vector<MapLink>& links() const { return links_; }
    // Index of the node with this full serial number (or key, for a node known only by it).
    int indexOf(const QString& sn) const;
    int coordinator() const { return coordinator_; }
    int ringCount() const { return int(radii_.size()); }
    double ringRadius(int hop) const { return radii_[size_t(hop)]; }
    // Where the apart column starts (left edge, top) and how its cells are spaced.
    QPointF apartOrigin() const { return apartOrigin_; }
    bool isEmpty() const { return nodes_.empty(); }
    const MapMetrics& metrics() const { return metrics_; }

private:
    int addNode(const QString& sn, int networkId = -1);
    void rename(int node, const QString& sn);
    // The node a record's neighbour entry names: by key, told apart by network address.
    int resolve(const QString& key, int networkId);
    void placeHops();
    void layout();

    std::vector<MapNode> nodes_;
    std::vector<MapLink> links_;
    // Large networks: nodes by serial number and by key, so building stays linear.
    QHash<QString, int> bySn_;
    QHash<QString, QList<int>> byKey_;
    std::vector<double> radii_;
    QPointF apartOrigin_;
    int coordinator_ = -1;
    MapMetrics metrics_;
};

// Every node's branch, by node index. A parent chain that loops is cut where it meets itself.
std::vector<MapBranch> BranchesOf(const NetworkMap& map);

// A branch drawn shorter than this many pixels is folded into its root; the pages fold alike.
inline constexpr double kMapFoldPixels = 48;

// What a drawing at `scale` pixels per map unit shows: every node reached from the roots without
// passing a folded one; a folded node stands for its whole branch. Nodes in `open` never fold,
// nor does anything at full size (scale 1 or more).
struct MapFolding {
    std::vector<char> shown;
    std::vector<char> folded;
    std::vector<int> branchNodes; // by node, as BranchesOf counts them
    bool individual(int node) const { return shown[size_t(node)] && !folded[size_t(node)]; }
};
MapFolding FoldMap(const NetworkMap& map, const std::vector<MapBranch>& branches, double scale,
                   const std::vector<char>& open = {});
