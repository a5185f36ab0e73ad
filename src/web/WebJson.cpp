#include "web/WebJson.h"

#include "readings/Readings.h"
#include "shell/Station.h"
#include "survey/NetworkMap.h"
#include "survey/Survey.h"
#include "survey/SurveyHistory.h"
#include "web/LogTail.h"

#include <QAbstractItemModel>
#include <QCoreApplication>

namespace {
QJsonValue msOrNull(qint64 ms) {
    return ms > 0 ? QJsonValue(ms) : QJsonValue();
}

QJsonValue intOrNull(int value) {
    return value >= 0 ? QJsonValue(value) : QJsonValue();
}

const char* stateKey(ModemState state) {
    switch (state) {
    case ModemState::Normal:
        return "normal";
    case ModemState::Unstable:
        return "unstable";
    case ModemState::Silent:
        break;
    }
    return "silent";
}

QJsonObject readingsJson(const MeterLatest& latest) {
    QJsonObject values;
    for (const auto& [name, value] : latest.values)
        values.insert(name, QJsonObject{{"value", value.value},
                                        {"unit", value.unit},
                                        {"time", msOrNull(value.timeMs)}});
    return {{"time", msOrNull(latest.lastMs)}, {"silent", latest.silent}, {"values", values}};
}
} // namespace

QJsonObject StateJson(Station& station) {
    const StationFields& fields = station.fields();
    const HealthSettings& health = station.stats().settings;
    int counts[3] = {};
    for (const ModemFigures& meter : station.stats().modems())
        ++counts[int(meter.state(health))];
    QJsonObject survey{{"running", fields.SurveyRunning}};
    if (const Survey& running = station.survey(); running.running())
        survey.insert("progress", SurveyProgressJson(running.progress()));
    return {
        {"program", QCoreApplication::applicationName()},
        {"version", QCoreApplication::applicationVersion()},
        {"started", fields.b_start},
        {"link", station.LinkSummary()},
        {"waitingForCoordinator", station.waitingForPort()},
        {"coordinator", station.table().FindCoordinatorSN(DeviceTable::Pick::Last)},
        {"devices", station.table().rowCount()},
        {"meters", QJsonObject{{"normal", counts[int(ModemState::Normal)]},
                               {"unstable", counts[int(ModemState::Unstable)]},
                               {"silent", counts[int(ModemState::Silent)]}}},
        {"busy", fields.zzz || fields.SurveyRunning},
        {"survey", survey},
        {"polling", station.readings().poller().running()},
    };
}

QJsonObject ModelJson(const QAbstractItemModel& model) {
    QJsonArray columns;
    for (int c = 0; c < model.columnCount(); ++c)
        columns.append(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    QJsonArray rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QJsonArray row;
        for (int c = 0; c < model.columnCount(); ++c)
            row.append(model.data(model.index(r, c), Qt::DisplayRole).toString());
        rows.append(row);
    }
    return {{"columns", columns}, {"rows", rows}};
}

QJsonObject MeterJson(const ModemFigures& meter, const HealthSettings& health, Station& station) {
    const ModemState state = meter.state(health);
    QJsonObject json{
        {"sn", meter.sn},
        {"state", stateKey(state)},
        {"stateText", ModemStateText(state)},
        {"requests", qint64(meter.requests)},
        {"replies", qint64(meter.replies)},
        {"timeouts", qint64(meter.timeouts)},
        {"lateReplies", qint64(meter.lateReplies)},
        {"undelivered", qint64(meter.undelivered)},
        {"timeoutPercent", meter.recentTimeoutPercent()},
        {"lastReplyMs", intOrNull(meter.lastReplyMs())},
        {"medianReplyMs", intOrNull(meter.medianReplyMs())},
        {"p95ReplyMs", intOrNull(meter.p95ReplyMs())},
        {"lastRequestAt", msOrNull(meter.lastRequestAt)},
        {"lastReplyAt", msOrNull(meter.lastReplyAt)},
        {"linkQuality", intOrNull(meter.linkQuality)},
        {"hops", intOrNull(meter.hops)},
    };
    const DeviceTable& table = station.table();
    if (const int row = table.FindRowBySN(meter.sn); row >= 0) {
        json.insert("alias", table.row(row).alias);
        json.insert("type", table.row(row).type);
        if (table.row(row).adr) json.insert("address", *table.row(row).adr);
    }
    const auto& latest = station.readings().latest();
    if (const auto found = latest.find(meter.sn); found != latest.end())
        json.insert("readings", readingsJson(found->second));
    return json;
}

QJsonArray MetersJson(Station& station) {
    QJsonArray meters;
    for (const ModemFigures& meter : station.stats().modems())
        meters.append(MeterJson(meter, station.stats().settings, station));
    return meters;
}

QJsonObject SurveySummaryJson(const SurveySummary& s) {
    return {{"id", s.id},
            {"started", s.started.toString(Qt::ISODateWithMs)},
            {"startedText", SurveyTimeText(s)},
            {"durationMs", s.durationMs},
            {"completed", s.completed},
            {"coordinator", s.coordinatorSN},
            {"asked", s.asked},
            {"answered", s.answered},
            {"routers", s.routerCount}};
}

QJsonObject SurveyProgressJson(const SurveyProgress& p) {
    return {{"sn", p.sn},       {"attempt", p.attempt},     {"done", p.done},
            {"total", p.total}, {"elapsedMs", p.elapsedMs}, {"text", SurveyProgressText(p)}};
}

QJsonObject MapJson(const NetworkMap& map) {
    QJsonArray nodes;
    const std::vector<MapBranch> branches = BranchesOf(map);
    for (size_t i = 0; i < map.nodes().size(); ++i) {
        const MapNode& n = map.nodes()[i];
        QJsonObject node{{"sn", n.sn},
                         {"x", qRound(n.pos.x() * 10) / 10.0},
                         {"y", qRound(n.pos.y() * 10) / 10.0},
                         {"hop", n.hop},
                         {"parent", n.parent}};
        if (!n.alias.isEmpty()) node.insert("alias", n.alias);
        if (!n.address.isEmpty()) node.insert("address", n.address);
        if (n.coordinator) node.insert("coordinator", true);
        if (n.apart) node.insert("apart", true);
        if (n.unanswered) node.insert("unanswered", true);
        if (branches[i].nodes > 1) {
            node.insert("branch", branches[i].nodes);
            node.insert("reach", qRound(branches[i].reach * 10) / 10.0);
        }
        if (!n.inDeviceTable) node.insert("unknown", true);
        nodes.append(node);
    }
    QJsonArray links;
    for (const MapLink& l : map.links())
        links.append(QJsonArray{l.a, l.b, l.linkQuality, l.parentLink ? 1 : 0,
                                int(LinkBandFor(l.linkQuality))});
    QJsonArray bands;
    for (int band = 0; band < kLinkBandCount; ++band)
        bands.append(LinkBandText(LinkBand(band)));
    QJsonArray rings;
    for (int hop = 0; hop < map.ringCount(); ++hop)
        rings.append(map.ringRadius(hop));
    return {{"nodes", nodes}, {"links", links}, {"rings", rings}, {"bands", bands}};
}

QJsonObject StoredSurveyJson(const StoredSurvey& survey) {
    return {{"summary", SurveySummaryJson(survey.summary)},
            {"map", MapJson(NetworkMap::Build(survey.input))}};
}

QJsonObject ComparisonJson(const SurveyComparison& comparison) {
    QJsonArray differences;
    for (const SurveyDifference& d : comparison.differences)
        differences.append(QJsonObject{{"kind", DifferenceKindText(d.kind)},
                                       {"node", d.node},
                                       {"other", d.other},
                                       {"before", d.before},
                                       {"after", d.after}});
    const NetworkMap map =
        NetworkMap::Build(ComparisonInput(comparison.beforeInput, comparison.afterInput));
    const MapOverlay overlay = OverlayFor(map, comparison.differences);
    const auto pairs = [](const std::vector<std::pair<int, int>>& list) {
        QJsonArray out;
        for (const auto& [a, b] : list)
            out.append(QJsonArray{a, b});
        return out;
    };
    const auto indices = [](const std::vector<int>& list) {
        QJsonArray out;
        for (int i : list)
            out.append(i);
        return out;
    };
    return {{"before", SurveySummaryJson(comparison.before)},
            {"after", SurveySummaryJson(comparison.after)},
            {"differences", differences},
            {"map", MapJson(map)},
            {"overlay", QJsonObject{{"lostLinks", pairs(overlay.lostLinks)},
                                    {"newLinks", pairs(overlay.newLinks)},
                                    {"formerParents", pairs(overlay.formerParents)},
                                    {"crossed", indices(overlay.crossed)},
                                    {"changed", indices(overlay.changed)}}}};
}

QJsonObject LogJson(const LogTail& tail, qint64 after, int max) {
    const LogTail::Slice slice = tail.since(after, max);
    QJsonArray lines;
    for (const QString& line : slice.lines)
        lines.append(line);
    return {{"first", slice.firstNumber}, {"last", tail.last()}, {"lines", lines}};
}
