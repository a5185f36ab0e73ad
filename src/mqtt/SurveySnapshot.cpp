/*
 * Turns a network map into a plain survey record and that record into the JSON sent to
 * subscribers. SnapshotOf replaces the map's node indexes with serial numbers, so the result
 * stands without the map. SurveyPayload then writes one object per node and per link, and, when
 * the caller has a comparison, one per difference through differenceObject. Values that are not
 * known go out as JSON null with their key kept.
 */
#include "mqtt/SurveySnapshot.h"

#include "mqtt/MqttPayloads.h"
#include "survey/SurveyComparison.h"

#include <QJsonArray>

namespace {
// Negative numbers stand for "not known" in the snapshot: hop -1 becomes null, while hop 0 stays
// 0.
QJsonValue known(int value) {
    return value < 0 ? QJsonValue() : QJsonValue(value);
}

QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Names for subscribers' programs, in the order of DifferenceKind.
constexpr const char* kDifferenceNames[kDifferenceKindCount] = {
    "node_appeared", "node_disappeared", "node_stopped_answering", "parent_changed",
    "hops_changed",  "link_appeared",    "link_lost",              "link_quality_changed"};

QJsonObject differenceObject(const SurveyDifference& d) {
    // The comparison writes "—" where a value is missing.
    const auto value = [](const QString& text) {
        // The dash is made for people to read, so programs get null for it, as for an empty text.
        return text == QStringLiteral("—") ? QJsonValue() : textOrNull(text);
    };
    // A difference about a link names two nodes, one about a single node leaves `other` empty and
    // gives an array of one.
    QJsonArray nodes{d.node};
    if (!d.other.isEmpty()) nodes.append(d.other);
    // The kind is the index into kDifferenceNames, so a new kind needs its name at the same
    // position; a name left out at the end would be a null pointer.
    return QJsonObject{{QStringLiteral("kind"), QLatin1String(kDifferenceNames[int(d.kind)])},
                       {QStringLiteral("text"), DifferenceKindText(d.kind)},
                       {QStringLiteral("nodes"), nodes},
                       {QStringLiteral("old"), value(d.before)},
                       {QStringLiteral("new"), value(d.after)}};
}
} // namespace

SurveySnapshot SnapshotOf(const NetworkMap& map, qint64 finishedAt, bool completed) {
    SurveySnapshot survey;
    survey.finishedAt = finishedAt;
    survey.completed = completed;
    const std::vector<MapNode>& nodes = map.nodes();
    // A negative parent index means no parent and must not reach nodes[]; it becomes an empty
    // serial number, later null.
    for (const MapNode& n : nodes)
        survey.nodes.push_back({n.sn, n.alias, n.address, n.coordinator, n.answered, n.hop,
                                n.parent >= 0 ? nodes[size_t(n.parent)].sn : QString(),
                                n.networkId});
    // Both ends of a link are used as indexes unchecked, so they must be valid positions in
    // nodes().
    for (const MapLink& l : map.links())
        survey.links.push_back(
            {nodes[size_t(l.a)].sn, nodes[size_t(l.b)].sn, l.linkQuality, l.parentLink});
    return survey;
}

QByteArray SurveyPayload(const QString& site, const SurveySnapshot& survey,
                         const std::vector<SurveyDifference>* differences) {
    QJsonObject payload = PayloadHead(site, survey.finishedAt);
    payload.insert(QStringLiteral("completed"), survey.completed);
    QJsonArray nodes;
    for (const SurveySnapshot::Node& n : survey.nodes)
        nodes.append(QJsonObject{{QStringLiteral("sn"), n.sn},
                                 {QStringLiteral("alias"), textOrNull(n.alias)},
                                 {QStringLiteral("address"), textOrNull(n.address)},
                                 {QStringLiteral("coordinator"), n.coordinator},
                                 {QStringLiteral("answered"), n.answered},
                                 {QStringLiteral("hops"), known(n.hop)},
                                 {QStringLiteral("parent"), textOrNull(n.parent)},
                                 {QStringLiteral("network_id"), known(n.networkId)}});
    payload.insert(QStringLiteral("nodes"), nodes);
    QJsonArray links;
    for (const SurveySnapshot::Link& l : survey.links)
        links.append(QJsonObject{{QStringLiteral("a"), l.a},
                                 {QStringLiteral("b"), l.b},
                                 {QStringLiteral("link_quality"), l.linkQuality},
                                 {QStringLiteral("parent_link"), l.parentLink}});
    payload.insert(QStringLiteral("links"), links);
    // A null pointer leaves the key out, meaning nothing was compared; an empty list still gives
    // "differences": [], meaning nothing changed.
    if (differences) {
        QJsonArray changes;
        for (const SurveyDifference& d : *differences)
            changes.append(differenceObject(d));
        payload.insert(QStringLiteral("differences"), changes);
    }
    return Compact(payload);
}
