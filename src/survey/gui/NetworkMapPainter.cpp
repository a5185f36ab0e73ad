/*
 * Draws a laid-out radio network map with QPainter and saves it, legend included, as SVG or PNG.
 * Sizes come from the font: the painter's metrics go into NetworkMap::Build, and bounds(),
 * nodeAt() and paint() then read them back from the map. Drawing is done in map units, or in
 * device pixels when a folded map is zoomed below 1; Drawn carries that choice to the helpers.
 * Later layers cover earlier ones: rings, neighbour links, parent links, the comparison's overlay,
 * nodes, labels.
 */
#include "survey/gui/NetworkMapPainter.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSet>
#include <QSvgGenerator>
#include <cmath>
#include <optional>
#include <tuple>

namespace {
// The tables' styles: the coordinator's row silver and underlined, routers missing from the
// device table grey on light grey.
const QColor kCoordinatorFill(0xC0, 0xC0, 0xC0);
const QColor kMissingFill(0xF5, 0xF5, 0xF5);
const QColor kMissingText(0x80, 0x80, 0x80);
const QColor kRouterFill(0xE3, 0xF0, 0xFB);
const QColor kOutline(0x37, 0x47, 0x4F);
const QColor kUnanswered(0xC6, 0x28, 0x28);
const QColor kUnansweredFill(0xFF, 0xEB, 0xEE);
const QColor kRing(0xE4, 0xE7, 0xEB);
const QColor kMarked(0xFF, 0xA0, 0x00);
const QColor kClusterFill(0xC9, 0xDC, 0xF5);
// A comparison's overlay.
const QColor kLostLink(0xD3, 0x2F, 0x2F);
const QColor kNewLink(0x1E, 0x63, 0xD6);
const QColor kChanged(0x8E, 0x24, 0xAA);
// A little wider than a parent link, so a solid overlay line covers the link beneath it.
constexpr double kOverlayWidth = 2.6;

// The strongest a neighbour link gets; paint() lowers it as links grow in number.
constexpr int kThinAlpha = 120;
constexpr double kParentWidth = 2.4;
constexpr double kThinWidth = 1.0;
constexpr double kMargin = 24;
constexpr double kPngScale = 2;
// In map units: a PNG is doubled up to this length, so to at most 3200 pixels before the legend is
// added.
constexpr double kLargeMap = 1600;
constexpr double kLargestPicture = 4096; // a large PNG's longer side, legend aside
constexpr double kLegendShare = 3; // a full-size legend beside drawings at least 3 times its height

const char kSampleLabel[] = "000000000"; // the widest label a serial number makes

// The title says why nodes stand apart. With no such node it would give the combined text, so
// callers ask hasApart() first.
QString apartTitle(const NetworkMap& map) {
    bool other = false;
    bool unanswered = false;
    for (const MapNode& n : map.nodes())
        if (n.apart) (n.unanswered ? unanswered : other) = true;
    if (unanswered && !other) return QStringLiteral("Не ответили");
    if (other && !unanswered) return QStringLiteral("Нет пути к координатору");
    return QStringLiteral("Не ответили; нет пути к координатору");
}

bool hasApart(const NetworkMap& map) {
    return std::any_of(map.nodes().begin(), map.nodes().end(),
                       [](const MapNode& n) { return n.apart; });
}

double radiusOf(const NetworkMap& map, const MapNode& node) {
    return node.coordinator ? map.metrics().coordinatorRadius : map.metrics().nodeRadius;
}

// Zoomed out, a folded drawing is made in pixels: nodes shrink a little, never below this.
constexpr double kSmallestNodeShare = 0.6;
// Below this zoom a folded drawing leaves out the neighbour links and most labels.
constexpr double kThinLinksZoom = 0.35;
constexpr double kLabelsZoom = 0.6;

// More neighbour links than this between the nodes a folded drawing shows make a smudge, not
// a picture: it leaves them out.
constexpr int kMostThinLinks = 3000;

// Counts only links that would really be drawn, with both ends outside clusters, and stops at the
// 3001st.
bool tooManyThinLinks(const NetworkMap& map, const MapFolding& folding) {
    int count = 0;
    for (const MapLink& l : map.links())
        if (!l.parentLink && folding.individual(l.a) && folding.individual(l.b) &&
            ++count > kMostThinLinks)
            return true;
    return false;
}

// Without a folding the drawing stays in map units at any zoom.
bool inPixels(const MapFolding* folding, double zoom) {
    return folding && zoom < 1;
}

// A node's radius in the painter's units (pixels when drawn in pixels, else map units).
double drawnRadius(const NetworkMap& map, int i, const MapFolding* folding, double zoom) {
    const bool pixels = inPixels(folding, zoom);
    // A cluster grows with the logarithm of its branch: 8 nodes give 7 + 2 * 3 = 13 pixels, 64
    // would give 19 and are held at 18. Divided by the zoom, it keeps that size on screen when
    // drawn in map units.
    if (folding && folding->folded[size_t(i)]) {
        // Large enough for the count, small enough that neighbouring clusters mostly keep apart.
        const double px =
            std::min(18.0, 7 + 2 * std::log2(double(folding->branchNodes[size_t(i)])));
        return pixels ? px : px / zoom;
    }
    const double r = radiusOf(map, map.nodes()[size_t(i)]);
    // A radius of 10 at zoom 0.3 is drawn as 6 pixels, not 3.
    return pixels ? r * std::clamp(zoom, kSmallestNodeShare, 1.0) : r;
}

// Each arm reaches about 0.78 r from the centre, so the cross stays inside its circle.
void cross(QPainter& p, QPointF c, double r) {
    const double d = r * 0.55;
    p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
    p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
}
// Where labels drawn in pixels already stand, so a crowded part of a map keeps the labels it
// has room for instead of a smudge of them.
class LabelRoom {
public:
    // At least 1, as the cell is a divisor and its half is the step of the loop in take().
    explicit LabelRoom(double cell) : cell_(std::max(cell, 1.0)) {}
    // False, taking nothing, when the text's middle line meets a label already taken.
    bool take(const QTransform& turn, const QRectF& text) {
        // Cells are gathered first and taken only when all are free, so a refused label blocks
        // nothing.
        std::vector<quint64> cells;
        // Half-cell steps never jump over a whole cell, and the last sample is pulled back to the
        // right end: with a cell of 16 and a text from 0 to 30 the samples are 0, 8, 16, 24 and
        // 30.
        for (double x = text.left(); x < text.right() + cell_ / 2; x += cell_ / 2) {
            const QPointF at = turn.map(QPointF(std::min(x, text.right()), text.center().y()));
            // Packs the column into the upper half and the row into the lower. floor() keeps -0.5
            // and 0.5 in different cells, and the unsigned cast keeps a negative row from spilling
            // its sign bits over the column.
            const quint64 key = quint64(quint32(qint32(std::floor(at.x() / cell_)))) << 32 |
                                quint32(qint32(std::floor(at.y() / cell_)));
            if (taken_.contains(key)) return false;
            cells.push_back(key);
        }
        for (const quint64 key : cells)
            taken_.insert(key);
        return true;
    }

private:
    double cell_;
    QSet<quint64> taken_;
};
} // namespace

// What the helpers need to know about one paint() call. It borrows the map and the folding, so it
// must not outlive that call.
struct NetworkMapPainter::Drawn {
    const NetworkMap& map;
    const MapFolding* folding;
    QTransform view; // map units to pixels, used when drawing in pixels
    double zoom;     // pixels per map unit
    bool pixels;

    // Gives a position in the units being painted, so callers must not apply the view again.
    QPointF at(int i) const {
        const QPointF pos = map.nodes()[size_t(i)].pos;
        return pixels ? view.map(pos) : pos;
    }
    // Without a folding every node is shown on its own and none is a cluster. With one, a
    // cluster's node can be shown without being individual, which matters for links.
    bool shown(int i) const { return !folding || folding->shown[size_t(i)]; }
    bool individual(int i) const { return !folding || folding->individual(i); }
    bool cluster(int i) const { return folding && folding->folded[size_t(i)]; }
    double radius(int i) const { return drawnRadius(map, i, folding, zoom); }
};

// With a font 20 units high, the node radius is 9, the coordinator's 15.3 and the gap 7; the lower
// limits keep nodes usable with tiny fonts.
NetworkMapPainter::NetworkMapPainter(const QFont& font) : font_(font), bold_(font) {
    bold_.setBold(true);
    bold_.setUnderline(true);
    const QFontMetricsF fm(font_);
    metrics_.labelLength = std::ceil(fm.horizontalAdvance(QLatin1String(kSampleLabel))) + 2;
    metrics_.labelHeight = std::ceil(fm.height());
    metrics_.nodeRadius = std::max(6.0, std::round(fm.height() * 0.45));
    metrics_.coordinatorRadius = metrics_.nodeRadius * 1.7;
    metrics_.gap = std::max(4.0, std::round(fm.height() * 0.35));
}

QColor NetworkMapPainter::linkColour(LinkBand band) {
    switch (band) {
    case LinkBand::Excellent:
        return QColor(0x1B, 0x9E, 0x3E);
    case LinkBand::Good:
        return QColor(0x8A, 0xB8, 0x1E);
    case LinkBand::Fair:
        return QColor(0xF0, 0x9A, 0x16);
    // Leaves the switch for the last return, so a value outside the enum gets a colour as well.
    case LinkBand::Poor:
        break;
    }
    return QColor(0xD8, 0x3A, 0x2E);
}

QRectF NetworkMapPainter::bounds(const NetworkMap& map) const {
    const MapMetrics& m = map.metrics();
    QRectF r;
    // With no rings there is no last one to ask a radius of.
    if (map.ringCount() > 0) {
        // Labels point outwards from the last ring, so a full label's length is added on every
        // side.
        const double outer =
            map.ringRadius(map.ringCount() - 1) + m.nodeRadius + m.gap + m.labelLength;
        r = QRectF(-outer, -outer, 2 * outer, 2 * outer);
        r |= QRectF(-m.labelLength, 0, 2 * m.labelLength, m.coordinatorRadius + 2 * m.labelHeight);
    }
    // Nodes standing apart have level labels on their right, so only that side gets room for text.
    for (const MapNode& n : map.nodes())
        if (n.apart)
            r |= QRectF(n.pos.x() - m.nodeRadius, n.pos.y() - m.nodeRadius,
                        2 * m.nodeRadius + m.gap + m.labelLength, 2 * m.nodeRadius);
    if (hasApart(map)) {
        const QFontMetricsF fm(font_);
        r |= QRectF(map.apartOrigin() - QPointF(0, 2 * m.labelHeight),
                    QSizeF(fm.horizontalAdvance(apartTitle(map)), m.labelHeight));
    }
    return r.adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

// Takes a position in map units and gives the index of the nearest node under it, or -1. It must
// use the same folding and zoom as paint(), or hits would not match what is seen.
int NetworkMapPainter::nodeAt(const NetworkMap& map, QPointF at, const MapFolding* folding,
                              double zoom) {
    int best = -1;
    double bestDistance = 0;
    // At zoom 0.5 a pixel is 2 map units: a node of radius 10 is drawn at 6 pixels, and with the 3
    // pixels of tolerance it is hit within 18 map units.
    const double unit = inPixels(folding, zoom) ? 1 / zoom : 1; // map units per drawn unit
    for (size_t i = 0; i < map.nodes().size(); ++i) {
        if (folding && !folding->shown[i]) continue;
        const QPointF d = map.nodes()[i].pos - at;
        const double distance = std::hypot(d.x(), d.y());
        // Reaches can overlap, so the closest centre wins; at equal distance the lower index
        // stays.
        if (distance <= (drawnRadius(map, int(i), folding, zoom) + 3) * unit &&
            (best < 0 || distance < bestDistance)) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

// Expects the painter's transform to lead from map units to the device without rotation, as the
// zoom is read from its horizontal scale. A marked index of -1 marks nothing.
void NetworkMapPainter::paint(QPainter& p, const NetworkMap& map, int marked,
                              const MapOverlay* overlay, const MapFolding* folding) const {
    p.save();
    // The floor keeps later divisions by the zoom finite.
    const double zoom = std::max(p.worldTransform().m11(), 1e-6);
    // The transform is copied before the reset below; from then on at() applies it to positions
    // only, so text and pens keep their pixel sizes.
    const Drawn drawn{map, folding, p.worldTransform(), zoom, inPixels(folding, zoom)};
    if (drawn.pixels) p.resetTransform();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font_);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kRing, 1, Qt::DashLine));
    const QPointF centre = drawn.pixels ? drawn.view.map(QPointF(0, 0)) : QPointF(0, 0);
    const double ringScale = drawn.pixels ? zoom : 1;
    // Starts at 1: hop 0 is the centre itself and gets no ring.
    for (int hop = 1; hop < map.ringCount(); ++hop)
        p.drawEllipse(centre, map.ringRadius(hop) * ringScale, map.ringRadius(hop) * ringScale);

    // Thin neighbour links under the parent links, so the tree stays readable; the more of
    // them, the fainter each one. A folded drawing zoomed far out, or crowded, leaves them out.
    const int thinAlpha =
        std::clamp(int(kThinAlpha * 240 / std::max<size_t>(1, map.links().size())), 28, kThinAlpha);
    // Drawing in pixels implies a folding, so it can be dereferenced here. The zoom is tested
    // first, which saves counting links when they are left out anyway.
    const bool thinLinks =
        !drawn.pixels || (zoom > kThinLinksZoom && !tooManyThinLinks(map, *folding));
    // A pass per band, so a vector picture changes its pen a few times rather than at every link.
    for (const bool parents : {false, true}) {
        if (!parents && !thinLinks) continue;
        for (int band = 0; band < kLinkBandCount; ++band) {
            QColor colour = linkColour(LinkBand(band));
            // Up to 240 links this is the full 120; 480 links give 60, and from 1000 on it rests
            // at the minimum of 28.
            if (!parents) colour.setAlpha(thinAlpha);
            QPen pen(colour, parents ? kParentWidth : kThinWidth, Qt::SolidLine, Qt::RoundCap);
            // A cosmetic pen keeps its width whatever the transform, so links stay visible when
            // zoomed out on screen.
            pen.setCosmetic(screenPens_);
            p.setPen(pen);
            for (const MapLink& l : map.links()) {
                if (l.parentLink != parents || int(LinkBandFor(l.linkQuality)) != band) continue;
                // Nodes standing apart have a place outside the rings, so their links are not
                // drawn.
                if (map.nodes()[size_t(l.a)].apart || map.nodes()[size_t(l.b)].apart) continue;
                // A folded node's parent link stays: it leads to the cluster.
                if (parents ? !drawn.shown(l.a) || !drawn.shown(l.b)
                            : !drawn.individual(l.a) || !drawn.individual(l.b))
                    continue;
                p.drawLine(drawn.at(l.a), drawn.at(l.b));
            }
        }
    }

    if (hasApart(map)) {
        p.setPen(kMissingText);
        const QPointF title = map.apartOrigin() - QPointF(0, map.metrics().labelHeight * 0.8);
        p.drawText(drawn.pixels ? drawn.view.map(title) : title, apartTitle(map));
    }
    // Before the nodes, so their circles cover the line ends.
    if (overlay) paintOverlay(p, drawn, map, *overlay);
    // One flag per node, so the loop below need not search the list for each.
    std::vector<char> crossed(map.nodes().size(), 0);
    if (overlay)
        for (int n : overlay->crossed)
            crossed[size_t(n)] = 1;
    // Zoomed out below 0.6 in pixels, just the coordinator and the marked node are labelled,
    // unless labelsZoomedOut_ asks for all.
    const bool labels = !drawn.pixels || labelsZoomedOut_ || zoom >= kLabelsZoom;
    std::vector<int> labelled;
    for (size_t i = 0; i < map.nodes().size(); ++i) {
        if (!drawn.shown(int(i))) continue;
        const MapNode& node = map.nodes()[i];
        paintNode(p, drawn, node, int(i), int(i) == marked, crossed[i]);
        if (labels || node.coordinator || int(i) == marked) labelled.push_back(int(i));
    }
    // In pixels labels may crowd: the coordinator's, the marked node's, the largest clusters'
    // and the inner rings' take their place first.
    const auto rank = [&](int i) {
        const MapNode& n = map.nodes()[size_t(i)];
        const int cluster = drawn.cluster(i) ? folding->branchNodes[size_t(i)] : 0;
        // Tuples compare from the left and false comes before true, hence the negations; -cluster
        // puts the larger branch first. The index at the end settles ties, so repeated paints keep
        // the same labels.
        return std::tuple(!n.coordinator, i != marked, -cluster, n.hop, i);
    };
    // In map units no label is refused, so their order does not matter.
    if (drawn.pixels)
        std::sort(labelled.begin(), labelled.end(),
                  [&](int a, int b) { return rank(a) < rank(b); });
    // Cells as high as a label: two texts whose middle lines share a cell would overlap or nearly
    // touch.
    LabelRoom room(map.metrics().labelHeight);
    for (const int i : labelled) {
        const Label label = labelOf(drawn, map.nodes()[size_t(i)], i);
        if (!drawn.pixels || room.take(label.turn, label.textRect()))
            paintLabel(p, map.nodes()[size_t(i)], label);
    }
    p.restore();
}

// The overlay's pairs and lists hold node indexes of this same map. Nothing is drawn for a node
// that is not shown.
void NetworkMapPainter::paintOverlay(QPainter& p, const Drawn& drawn, const NetworkMap& map,
                                     const MapOverlay& overlay) const {
    const auto lines = [&](const std::vector<std::pair<int, int>>& pairs, const QPen& pen) {
        QPen cosmetic = pen;
        cosmetic.setCosmetic(screenPens_);
        p.setPen(cosmetic);
        // A line with an end inside a folded branch is skipped, as there is no separate node to
        // lead it to.
        for (const auto& [a, b] : pairs)
            if (drawn.individual(a) && drawn.individual(b)) p.drawLine(drawn.at(a), drawn.at(b));
    };
    lines(overlay.lostLinks, QPen(kLostLink, kOverlayWidth, Qt::DashLine, Qt::FlatCap));
    lines(overlay.formerParents, QPen(kLostLink, kOverlayWidth, Qt::DashDotLine, Qt::FlatCap));
    lines(overlay.newLinks, QPen(kNewLink, kOverlayWidth, Qt::SolidLine, Qt::RoundCap));
    // The new parent beside the former one, so a move reads as both.
    std::vector<std::pair<int, int>> newParents;
    // A node moved from parent 4 to 7 gets a second line to 7. One with no parent now, or with the
    // same one again, keeps only the former line.
    for (const auto& [node, former] : overlay.formerParents)
        if (const int parent = map.nodes()[size_t(node)].parent; parent >= 0 && parent != former)
            newParents.push_back({node, parent});
    lines(newParents, QPen(kNewLink, kOverlayWidth, Qt::SolidLine, Qt::RoundCap));
    // On screen the rings keep a size of their own, so changed nodes stand out zoomed out too;
    // crossed nodes need none.
    QPen ring(kChanged, screenPens_ ? 2.5 : 2);
    ring.setCosmetic(screenPens_);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    // Turns the minimum radius of 8 into pixels when drawing on screen in map units: at zoom 0.5
    // it becomes 16 map units. In the other cases the units are used as they are.
    const double scale =
        screenPens_ && !drawn.pixels ? std::max(p.worldTransform().m11(), 1e-3) : 1;
    std::vector<char> crossed(map.nodes().size(), 0);
    for (int n : overlay.crossed)
        crossed[size_t(n)] = 1;
    for (int n : overlay.changed) {
        if (crossed[size_t(n)] || !drawn.shown(n)) continue;
        const double r = std::max(drawn.radius(n) + 3, 8 / scale);
        p.drawEllipse(drawn.at(n), r, r);
    }
}

// The fill is chosen by precedence: coordinator, cluster, missing from the device table, plain
// router. An unanswered or crossed node then overrides it, whichever it was.
void NetworkMapPainter::paintNode(QPainter& p, const Drawn& drawn, const MapNode& n, int index,
                                  bool marked, bool crossed) const {
    const double r = drawn.radius(index);
    const QPointF at = drawn.at(index);
    QPen pen(kOutline, n.coordinator ? 2 : 1.4);
    QColor fill = kRouterFill;
    if (n.coordinator) {
        fill = kCoordinatorFill;
    } else if (drawn.cluster(index)) {
        fill = kClusterFill;
    } else if (!n.inDeviceTable) {
        fill = kMissingFill;
        pen.setColor(kMissingText);
    }
    if (!n.answered && !n.unanswered) pen.setStyle(Qt::DashLine); // heard, never asked
    if (n.unanswered || crossed) {
        fill = kUnansweredFill;
        // Replaces the whole pen, so a dashed or grey outline set above is gone too.
        pen = QPen(kUnanswered, 1.8);
    }
    // Drawn first and outside the node: 4 wide around r + 4, it covers r + 2 to r + 6.
    if (marked) {
        p.setPen(QPen(kMarked, 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at, r + 4, r + 4);
    }
    p.setPen(pen);
    p.setBrush(fill);
    p.drawEllipse(at, r, r);
    if (n.unanswered || crossed) cross(p, at, r);
    if (!drawn.cluster(index)) return;
    // The branch's count, in pixels whatever the zoom.
    p.save();
    p.translate(at);
    // Undoes the map's scale around the node's centre, so the count keeps the font's size on
    // screen.
    if (!drawn.pixels) p.scale(1 / drawn.zoom, 1 / drawn.zoom);
    p.setPen(Qt::black);
    p.setFont(font_);
    const QString count = QString::number(drawn.folding->branchNodes[size_t(index)]);
    // The rectangle lies around the origin, now the node's centre, and serves only to centre the
    // text.
    p.drawText(QRectF(-40, -20, 80, 40), Qt::AlignCenter, count);
    p.restore();
}

// Places a label without painting it, so paint() can ask LabelRoom first. The box is in the
// coordinates of label.turn, which stays the identity for level labels.
NetworkMapPainter::Label NetworkMapPainter::labelOf(const Drawn& drawn, const MapNode& n,
                                                    int index) const {
    const MapMetrics& m = drawn.map.metrics();
    Label label;
    label.font = n.coordinator ? bold_ : font_;
    const QFontMetricsF fm(label.font);
    // The coordinator has free room below the centre and may use three label lengths; others are
    // cut to one, so they do not reach past what bounds() allows.
    label.text =
        fm.elidedText(n.sn, Qt::ElideRight, n.coordinator ? 3 * m.labelLength : m.labelLength);
    const double r = drawn.radius(index);
    const QPointF at = drawn.at(index);
    if (n.coordinator && !n.apart) { // under the centre, level
        label.box = QRectF(at.x() - 2 * m.labelLength, at.y() + r + m.gap / 2, 4 * m.labelLength,
                           m.labelHeight);
        label.align = Qt::AlignHCenter | Qt::AlignTop;
        return label;
    }
    if (n.apart) { // level, to the right
        label.box = QRectF(at.x() + r + m.gap / 2, at.y() - m.labelHeight / 2,
                           m.labelLength + m.gap, m.labelHeight);
        label.align = Qt::AlignLeft | Qt::AlignVCenter;
        return label;
    }
    // Along the radius, outwards; on the left half turned over so it never reads upside down.
    const bool left = std::cos(n.angle) < 0;
    label.turn.translate(at.x(), at.y());
    // At an angle of 180 degrees the turn becomes 360, so the text is level again and its box has
    // to lie on the negative side to point outwards.
    label.turn.rotate((left ? n.angle + M_PI : n.angle) * 180 / M_PI);
    // Beside the radius rather than on it, so the link to a child never runs through the text;
    // every label moves the same way round, so neighbours keep their distance.
    const double start = r + m.gap / 2;
    const double side = (m.labelHeight / 2 + 2) * (left ? -1 : 1);
    // With start at 12 and a label length of 60, the box runs from 12 to 72 on the right half and
    // from -72 to -12 on the left.
    label.box = left ? QRectF(-start - m.labelLength, side - m.labelHeight / 2, m.labelLength,
                              m.labelHeight)
                     : QRectF(start, side - m.labelHeight / 2, m.labelLength, m.labelHeight);
    // Aligned towards the node, so a short text sits beside it and not at the far end of the box.
    label.align = (left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    return label;
}

void NetworkMapPainter::paintLabel(QPainter& p, const MapNode& n, const Label& label) const {
    // Not having answered outranks being absent from the device table.
    p.setPen(n.unanswered ? kUnanswered : n.inDeviceTable ? Qt::black : kMissingText);
    p.setFont(label.font);
    p.save();
    // The true adds the turn to the painter's present transform; replacing it would lose the map's
    // zoom and offset.
    p.setTransform(label.turn, true);
    p.drawText(label.box, label.align, label.text);
    p.restore();
}

// The part of the box the text really fills, before turning. The coordinator's box is four label
// lengths wide, and taking it whole would push out neighbours that do not touch the text.
QRectF NetworkMapPainter::Label::textRect() const {
    const double width = std::min(box.width(), QFontMetricsF(font).horizontalAdvance(text));
    const double left = align & Qt::AlignRight     ? box.right() - width
                        : align & Qt::AlignHCenter ? box.center().x() - width / 2
                                                   : box.left();
    return QRectF(left, box.top(), width, box.height());
}

QSizeF NetworkMapPainter::legendSize(bool comparison) const {
    const QFontMetricsF fm(font_);
    const double line = fm.height() * 1.35;
    return QSizeF(fm.horizontalAdvance(QStringLiteral("кольца — переходы до координатора")) + 24,
                  line * (comparison ? 19.5 : 14.2));
}

// Draws from the painter's origin, so the caller places and scales it. y is the centre line of the
// current row: samples and captions are both set around it, and each row moves it on.
void NetworkMapPainter::paintLegend(QPainter& p, bool comparison) const {
    const QFontMetricsF fm(font_);
    const double line = fm.height() * 1.35;
    const QSizeF size = legendSize(comparison);
    const double r = metrics_.nodeRadius;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font_);
    p.setPen(QPen(QColor(0xB0, 0xB4, 0xBA), 1));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(QPointF(0, 0), size), 6, 6);
    double y = line * 0.9;
    const double x = 10;
    const auto text = [&](const QString& s, const QColor& colour = Qt::black) {
        p.setPen(colour);
        // drawText() takes a baseline, so half the ascent is added to centre the letters on y.
        p.drawText(QPointF(x + 36, y + fm.ascent() / 2 - 1), s);
    };
    QFont title = font_;
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::black);
    p.drawText(QPointF(x, y + fm.ascent() / 2 - 1), QStringLiteral("Качество связи (LQI)"));
    p.setFont(font_);
    y += line;
    for (int band = 0; band < kLinkBandCount; ++band, y += line) {
        p.setPen(QPen(linkColour(LinkBand(band)), kParentWidth + 1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x + 2, y), QPointF(x + 28, y));
        text(LinkBandText(LinkBand(band)));
    }
    y += line * 0.3;
    p.setPen(QPen(kOutline, kParentWidth, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x + 2, y), QPointF(x + 28, y));
    text(QStringLiteral("родитель — потомок"));
    y += line;
    p.setPen(QPen(kOutline, kThinWidth));
    p.drawLine(QPointF(x + 2, y), QPointF(x + 28, y));
    text(QStringLiteral("другие соседи"));
    y += line * 1.3;
    const auto sample = [&](const QColor& fill, const QPen& pen, const QString& caption,
                            bool crossed = false, double radius = 0) {
        const QPointF c(x + 15, y);
        p.setPen(pen);
        p.setBrush(fill);
        // A radius of 0 stands for the ordinary node size.
        const double rr = radius > 0 ? radius : r;
        p.drawEllipse(c, rr, rr);
        if (crossed) cross(p, c, rr);
        text(caption);
        y += line;
    };
    // Held to 0.45 of a line, so the larger circle takes 0.9 of its row and does not touch the
    // next.
    sample(kCoordinatorFill, QPen(kOutline, 2), QStringLiteral("координатор"), false,
           std::min(metrics_.coordinatorRadius, line * 0.45));
    sample(kRouterFill, QPen(kOutline, 1.4), QStringLiteral("роутер"));
    sample(kMissingFill, QPen(kMissingText, 1.4), QStringLiteral("нет в таблице соответствия"));
    sample(Qt::white, QPen(kOutline, 1.4, Qt::DashLine), QStringLiteral("нет записи"));
    sample(kUnansweredFill, QPen(kUnanswered, 1.8), QStringLiteral("не ответил"), true);
    if (comparison) {
        y += line * 0.3;
        p.setPen(Qt::black);
        p.setFont(title);
        p.drawText(QPointF(x, y + fm.ascent() / 2 - 1), QStringLiteral("Сравнение"));
        p.setFont(font_);
        y += line;
        const auto stroke = [&](const QPen& pen, const QString& caption) {
            p.setPen(pen);
            p.drawLine(QPointF(x + 2, y), QPointF(x + 28, y));
            text(caption);
            y += line;
        };
        stroke(QPen(kLostLink, kOverlayWidth, Qt::DashLine, Qt::FlatCap),
               QStringLiteral("связь пропала"));
        stroke(QPen(kNewLink, kOverlayWidth, Qt::SolidLine, Qt::RoundCap),
               QStringLiteral("новая связь, новый родитель"));
        stroke(QPen(kLostLink, kOverlayWidth, Qt::DashDotLine, Qt::FlatCap),
               QStringLiteral("прежний родитель"));
        sample(Qt::white, QPen(kChanged, 2), QStringLiteral("узел изменился"));
    }
    p.setPen(kMissingText);
    p.drawText(QPointF(x, y + fm.ascent() / 2 - 1),
               QStringLiteral("кольца — переходы до координатора"));
    p.restore();
}

// False leaves an earlier file at the path as it was and, if error is given, puts the reason
// there. Without differences this is a plain map, with neither overlay nor comparison legend.
bool SaveNetworkMap(const MapInput& input, const QString& path, QString* error,
                    const std::vector<SurveyDifference>& differences) {
    NetworkMapPainter painter(QGuiApplication::font());
    // A saved picture cannot be zoomed for more names, so every shown node is offered a label; in
    // pixels LabelRoom can still refuse some.
    painter.setLabelsZoomedOut(true);
    // Laid out with this painter's own metrics, or the labels would not fit the spacing.
    const NetworkMap map = NetworkMap::Build(input, painter.metrics());
    const bool comparison = !differences.empty();
    const MapOverlay overlay = OverlayFor(map, differences);
    // Any suffix other than svg, in either case, is written as PNG.
    const bool svg =
        QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
    // Pixels per map unit: twice the map's units keeps small maps sharp; a large PNG is held
    // to a bounded side, its branches too small to read there folded into clusters. An SVG
    // zooms without limit, so it keeps every node, each findable by its name.
    const QRectF area = painter.bounds(map);
    const double longest = std::max(area.width(), area.height());
    // A map 1000 units long gives 2 and so 2000 pixels; 3000 gives 1; 8192 gives 0.5, and so 4096
    // pixels.
    const double unit = svg                    ? 1
                        : longest <= kLargeMap ? kPngScale
                                               : std::min(1.0, kLargestPicture / longest);
    const std::optional<MapFolding> folding =
        svg ? std::nullopt : std::optional(FoldMap(map, BranchesOf(map), unit));
    // The legend stands left of the map, scaled with the drawing so it never outgrows it.
    const double legendUnit = std::max(unit, 1.0);
    const QSizeF legendBase = painter.legendSize(comparison);
    // With a legend 300 high at unit 1, a map of 900 or more gets it full size, one of 600 gets
    // two thirds, and below 450 it stays at half.
    const double legendScale =
        std::clamp(area.height() * unit / (kLegendShare * legendBase.height() * legendUnit), 0.5,
                   1.0) *
        legendUnit;
    const QSizeF legend = legendBase * legendScale;
    const double margin = kMargin * legendUnit;
    // A low map is given the legend's height plus its margins, so the legend is never cut off.
    const QSizeF whole(legend.width() + margin + area.width() * unit,
                       std::max(area.height() * unit, legend.height() + 2 * margin));
    // Shared by both formats. The transforms act on a point in reverse order: the area's corner
    // goes to the origin, then it is scaled, then moved right of the legend. paint() reads unit
    // back as its zoom.
    const auto draw = [&](QPainter& p) {
        p.fillRect(QRectF(QPointF(0, 0), whole), Qt::white);
        p.save();
        p.translate(legend.width() + margin, 0);
        p.scale(unit, unit);
        p.translate(-area.topLeft());
        painter.paint(p, map, -1, comparison ? &overlay : nullptr, folding ? &*folding : nullptr);
        p.restore();
        p.translate(margin / 2, margin / 2);
        p.scale(legendScale, legendScale);
        painter.paintLegend(p, comparison);
    };
    // Writes to a temporary file that takes the place of the target only at commit(), so a failure
    // halfway does not spoil an existing map.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Не удалось записать карту в файл %1: %2")
                         .arg(path, file.errorString());
        return false;
    }
    bool drawn = true;
    if (svg) {
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(whole.toSize());
        generator.setViewBox(QRectF(QPointF(0, 0), whole));
        generator.setTitle(QStringLiteral("Карта радиосети"));
        // Declared after the generator and so destroyed before it, which finishes the SVG; both
        // are gone before the commit below.
        QPainter p(&generator);
        draw(p);
    } else {
        // A new image's pixels are undefined; the white rectangle that draw() begins with covers
        // them all.
        QImage image(whole.toSize(), QImage::Format_RGB32);
        QPainter p(&image);
        draw(p);
        // Painting must have ended before the image is encoded.
        p.end();
        drawn = image.save(&file, "PNG");
    }
    // If encoding failed there is no commit, and the temporary file is discarded along with file.
    if (drawn && file.commit()) return true;
    if (error)
        *error =
            QStringLiteral("Не удалось записать карту в файл %1: %2").arg(path, file.errorString());
    return false;
}
