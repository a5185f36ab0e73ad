/*
 * Turns two surveys into a list of differences, and that list into map marks, text lines or a CSV
 * file. Both inputs are first built into maps without placement. A node index means something in
 * one map only, so nodes are matched by serial number and links by indices translated into the
 * earlier map. For a drawing, ComparisonInput supplies the input of a map that also holds the lost
 * nodes, and OverlayFor then resolves the differences to indices of that map.
 */
#include "survey/SurveyComparison.h"

#include "base/CsvText.h"
#include "base/FileBytes.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <tuple>

namespace {
const QString kNone = QStringLiteral("—");

// Indexed by the enumerator's value, so the order must follow DifferenceKind. A kind added without
// its text would leave a null entry here.
constexpr std::array<const char*, kDifferenceKindCount> kKindTexts{
    "новый узел",          "узел пропал", "перестал отвечать", "сменился родитель",
    "изменились переходы", "новая связь", "связь пропала",     "изменилось качество связи",
};

// A survey as the comparison sees it: its map, built without placing the nodes.
struct Side {
    NetworkMap map;

    explicit Side(const MapInput& input) : map(NetworkMap::Build(input, {}, false)) {}
    const QString& sn(int node) const { return map.nodes()[size_t(node)].sn; }
    // The pointer leads into this side's own map, so it must not outlive the Side; null means this
    // survey does not know the node.
    const MapNode* node(const QString& sn) const {
        const int at = map.indexOf(sn);
        return at < 0 ? nullptr : &map.nodes()[size_t(at)];
    }
    // Gives a serial number rather than an index, so that parents from two maps can be compared.
    QString parentOf(const MapNode& n) const {
        return n.parent < 0 ? kNone : map.nodes()[size_t(n.parent)].sn;
    }
};

QString presence(const MapNode& n) {
    return n.answered     ? QStringLiteral("отвечал")
           : n.unanswered ? QStringLiteral("не ответил")
                          : QStringLiteral("услышан");
}

QString hops(int hop) {
    return hop < 0 ? kNone : QString::number(hop);
}

// A link by its ends' node indices, the smaller first.
quint64 linkKey(int a, int b) {
    // Ordering the ends makes a link the same from either side: (7, 2) and (2, 7) both give 2 in
    // the high half and 7 in the low.
    const auto [low, high] = std::minmax(a, b);
    return quint64(quint32(low)) << 32 | quint32(high);
}
} // namespace

QString DifferenceKindText(DifferenceKind kind) {
    return QString::fromUtf8(kKindTexts[size_t(kind)]);
}

std::vector<SurveyDifference> CompareSurveys(const MapInput& before, const MapInput& after,
                                             int threshold) {
    const Side a(before);
    const Side b(after);
    std::vector<SurveyDifference> out;
    const auto add = [&out](DifferenceKind kind, const QString& node, const QString& other,
                            const QString& was, const QString& now) {
        out.push_back({kind, node, other, was, now});
    };
    for (const MapNode& old : a.map.nodes()) {
        const MapNode* now = b.node(old.sn);
        if (!now) {
            // A vanished node gets no further node rows, but its links are still reported as lost
            // below.
            add(DifferenceKind::Disappeared, old.sn, {}, presence(old), kNone);
            continue;
        }
        // A node now merely heard also counts as having stopped answering, and its parent and hops
        // are still compared.
        if (old.answered && !now->answered)
            add(DifferenceKind::StoppedAnswering, old.sn, {}, presence(old), presence(*now));
        // A node asked in vain has no word on its own place in the tree.
        if (old.unanswered || now->unanswered) continue;
        if (a.parentOf(old) != b.parentOf(*now))
            add(DifferenceKind::ParentChanged, old.sn, {}, a.parentOf(old), b.parentOf(*now));
        if (old.hop != now->hop)
            add(DifferenceKind::HopsChanged, old.sn, {}, hops(old.hop), hops(now->hop));
    }
    for (const MapNode& now : b.map.nodes())
        if (!a.node(now.sn)) add(DifferenceKind::Appeared, now.sn, {}, kNone, presence(now));
    // Links are matched by their ends' indices in the earlier map: one look-up per node, not
    // per link.
    std::vector<int> toA(b.map.nodes().size());
    // A negative entry marks a node the earlier survey did not know. If the later map's node 0 is
    // the earlier map's node 4, toA[0] is 4.
    for (size_t i = 0; i < toA.size(); ++i)
        toA[i] = a.map.indexOf(b.map.nodes()[i].sn);
    const auto addLink = [&](DifferenceKind kind, const QString& x, const QString& y,
                             const QString& was, const QString& now) {
        // Ends are put in order of serial number, not index, so a link's row reads the same
        // whichever map it came from.
        const auto [low, high] = std::minmax(x, y);
        add(kind, low, high, was, now);
    };
    QHash<quint64, int> later; // the later survey's links that join nodes both surveys know
    later.reserve(qsizetype(b.map.links().size()));
    for (const MapLink& l : b.map.links()) {
        const int x = toA[size_t(l.a)];
        const int y = toA[size_t(l.b)];
        if (x >= 0 && y >= 0) later.insert(linkKey(x, y), l.linkQuality);
    }
    QSet<quint64> earlier;
    earlier.reserve(qsizetype(a.map.links().size()));
    for (const MapLink& l : a.map.links()) {
        const quint64 key = linkKey(l.a, l.b);
        earlier.insert(key);
        const auto now = later.constFind(key);
        // A link with an end missing from the later survey never got into `later`, so it ends up
        // here as lost.
        if (now == later.cend())
            addLink(DifferenceKind::LinkLost, a.sn(l.a), a.sn(l.b), QString::number(l.linkQuality),
                    kNone);
        else if (std::abs(now.value() - l.linkQuality) > threshold)
            addLink(DifferenceKind::LinkQualityChanged, a.sn(l.a), a.sn(l.b),
                    QString::number(l.linkQuality), QString::number(now.value()));
    }
    for (const MapLink& l : b.map.links()) {
        const int x = toA[size_t(l.a)];
        const int y = toA[size_t(l.b)];
        // The index checks come first because a link with an end unknown to the earlier survey is
        // new by itself and has no key to look up.
        if (x < 0 || y < 0 || !earlier.contains(linkKey(x, y)))
            addLink(DifferenceKind::LinkAppeared, b.sn(l.a), b.sn(l.b), kNone,
                    QString::number(l.linkQuality));
    }
    std::sort(out.begin(), out.end(), [](const SurveyDifference& x, const SurveyDifference& y) {
        return std::tie(x.kind, x.node, x.other) < std::tie(y.kind, y.node, y.other);
    });
    return out;
}

MapInput ComparisonInput(const MapInput& before, const MapInput& after) {
    MapInput input = after;
    const NetworkMap now = NetworkMap::Build(after, {}, false);
    const NetworkMap old = NetworkMap::Build(before, {}, false);
    for (const MapNode& n : old.nodes())
        if (now.indexOf(n.sn) < 0) {
            // Only the serial number is carried over, not the earlier records; the lost links are
            // drawn from the overlay instead.
            input.addressTable.push_back({n.sn, -1, -1});
            input.unanswered.append(n.sn);
        }
    return input;
}

// The map must be the one being drawn. Lost nodes are found only if it was built from
// ComparisonInput; marks whose nodes it lacks are left out.
MapOverlay OverlayFor(const NetworkMap& map, const std::vector<SurveyDifference>& differences) {
    MapOverlay overlay;
    QSet<int> changed;
    for (const SurveyDifference& d : differences) {
        const int a = map.indexOf(d.node);
        const int b = d.other.isEmpty() ? -1 : map.indexOf(d.other);
        if (a >= 0) changed.insert(a);
        if (b >= 0) changed.insert(b);
        switch (d.kind) {
        case DifferenceKind::LinkLost:
            if (a >= 0 && b >= 0) overlay.lostLinks.push_back({a, b});
            break;
        case DifferenceKind::LinkAppeared:
            if (a >= 0 && b >= 0) overlay.newLinks.push_back({a, b});
            break;
        case DifferenceKind::ParentChanged:
            // For this kind `before` holds the former parent's serial number, or a dash when there
            // was none, which gives no line to draw.
            if (const int p = map.indexOf(d.before); a >= 0 && p >= 0)
                overlay.formerParents.push_back({a, p});
            break;
        case DifferenceKind::StoppedAnswering:
        case DifferenceKind::Disappeared:
            if (a >= 0) overlay.crossed.push_back(a);
            break;
        // Other kinds leave no mark beyond their nodes' entry in `changed`.
        default:
            break;
        }
    }
    overlay.changed.assign(changed.begin(), changed.end());
    // QSet has no defined order, so sorting keeps the result the same from run to run.
    std::sort(overlay.changed.begin(), overlay.changed.end());
    return overlay;
}

QStringList DifferenceLines(const std::vector<SurveyDifference>& differences) {
    QStringList lines;
    lines << (differences.empty() ? QStringLiteral("Отличий нет")
                                  : QStringLiteral("Отличий: %1").arg(differences.size()));
    for (const SurveyDifference& d : differences) {
        QString line = DifferenceKindText(d.kind) + QStringLiteral(": SN=") + d.node;
        if (!d.other.isEmpty()) line += QStringLiteral(" — SN=") + d.other;
        // Both values go in with one arg() call, so a percent sign inside the first is not taken
        // for a placeholder.
        lines << line + QStringLiteral(", было %1, стало %2").arg(d.before, d.after);
    }
    return lines;
}

bool WriteDifferencesCsv(const QString& path, const std::vector<SurveyDifference>& differences,
                         QString* error) {
    QByteArray csv = kCsvBom + CsvLine({QStringLiteral("Вид"), QStringLiteral("Узел"),
                                        QStringLiteral("Второй узел"), QStringLiteral("Было"),
                                        QStringLiteral("Стало")});
    for (const SurveyDifference& d : differences)
        csv += CsvLine({DifferenceKindText(d.kind), d.node, d.other, d.before, d.after});
    QString reason;
    if (WriteWholeFile(path, csv, &reason)) return true;
    // The caller may pass null for `error` and rely on the result alone.
    if (error) *error = QStringLiteral("Не удалось записать файл %1: %2").arg(path, reason);
    return false;
}
