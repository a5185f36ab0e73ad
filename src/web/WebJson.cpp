/*
 * Turns the station's models, surveys and log into JSON by two routes. Meters are written as text
 * by writeMeter, alone or in a list, and the other answers are built as Qt JSON objects. Smaller
 * builders are reused by larger ones: a stored survey and a comparison both embed a summary and a
 * map. Nothing is cached, so each call reads its source afresh.
 */
#include "web/WebJson.h"

#include "readings/Readings.h"
#include "shell/Station.h"
#include "survey/NetworkMap.h"
#include "survey/Survey.h"
#include "survey/SurveyHistory.h"
#include "web/JsonText.h"
#include "web/LogTail.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace {
// Silent leaves the switch by break and shares the last return with any value outside the enum, so
// a result is returned in every case.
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

// The argument's type picks the overload, and the two treat zero differently: a qint64 of 0 is
// unknown and becomes null, while an int of 0 is a real value and only negatives become null.
// Changing a field between int and qint64 therefore changes what readers get for 0.
std::optional<qint64> known(qint64 value) {
    return value > 0 ? std::optional(value) : std::nullopt;
}

std::optional<qint64> known(int value) {
    return value >= 0 ? std::optional(qint64(value)) : std::nullopt;
}

// Writes one complete object, so the caller must have just written a key or be inside an array.
// Each reading is keyed by its name through the escaping overload, since names are data here, and
// carries its own time beside the meter's latest one.
void writeReadings(JsonText& out, const MeterLatest& latest) {
    out.open('{').key("time"_L1).numberOrNull(known(latest.lastMs));
    out.key("silent"_L1).boolean(latest.silent).key("values"_L1).open('{');
    for (const auto& [name, value] : latest.values) {
        out.key(QStringView(name)).open('{');
        out.key("value"_L1).number(value.value).key("unit"_L1).string(value.unit);
        out.key("time"_L1).numberOrNull(known(value.timeMs)).close('}');
    }
    out.close('}').close('}');
}

void writeMeter(JsonText& out, const ModemFigures& meter, const HealthSettings& health,
                Station& station) {
    // Worked out once, so the key for programs and the text for people describe the same state.
    const ModemState state = meter.state(health);
    out.open('{');
    out.key("sn"_L1).string(meter.sn);
    out.key("state"_L1).string(QString::fromLatin1(stateKey(state)));
    out.key("stateText"_L1).string(ModemStateText(state));
    out.key("requests"_L1).number(qint64(meter.requests));
    out.key("replies"_L1).number(qint64(meter.replies));
    out.key("timeouts"_L1).number(qint64(meter.timeouts));
    out.key("lateReplies"_L1).number(qint64(meter.lateReplies));
    out.key("undelivered"_L1).number(qint64(meter.undelivered));
    out.key("timeoutPercent"_L1).number(qint64(meter.recentTimeoutPercent()));
    out.key("lastReplyMs"_L1).numberOrNull(known(meter.lastReplyMs()));
    out.key("medianReplyMs"_L1).numberOrNull(known(meter.medianReplyMs()));
    out.key("p95ReplyMs"_L1).numberOrNull(known(meter.p95ReplyMs()));
    out.key("lastRequestAt"_L1).numberOrNull(known(meter.lastRequestAt));
    out.key("lastReplyAt"_L1).numberOrNull(known(meter.lastReplyAt));
    out.key("linkQuality"_L1).numberOrNull(known(meter.linkQuality));
    out.key("hops"_L1).numberOrNull(known(meter.hops));
    const DeviceTable& table = station.table();
    // A meter missing from the device table has no alias, type or address fields at all, and one
    // whose row has no address lacks only that field. Readers must expect absent fields here,
    // unlike the figures above, which are written as null when unknown.
    if (const int row = table.FindRowBySN(meter.sn); row >= 0) {
        out.key("alias"_L1).string(table.row(row).alias);
        out.key("type"_L1).string(table.row(row).type);
        if (table.row(row).adr) out.key("address"_L1).number(qint64(*table.row(row).adr));
    }
    const auto& latest = station.readings().latest();
    // key() returns the same writer, so the object writeReadings opens becomes the value of
    // "readings". A meter without readings lacks the field.
    if (const auto found = latest.find(meter.sn); found != latest.end())
        writeReadings(out.key("readings"_L1), found->second);
    out.close('}');
}
} // namespace

QJsonObject StateJson(Station& station) {
    const StationFields& fields = station.fields();
    const HealthSettings& health = station.stats().settings;
    // Indexed by the state's number, so the states must stay numbered 0 to 2; a fourth state needs
    // a larger array and a field of its own below.
    int counts[3] = {};
    for (const ModemFigures& meter : station.stats().modems())
        ++counts[int(meter.state(health))];
    QJsonObject survey{{"running", fields.SurveyRunning}};
    // Progress is present only while the survey object itself says it runs; the "running" field
    // comes from the station's own flag.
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

// Cells are arrays in column order, not objects keyed by header, so a reader matches row[c] with
// columns[c]. Every value is sent as its display string, numbers included, and a cell with no
// display value becomes an empty string.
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

QByteArray MeterJsonText(const ModemFigures& meter, const HealthSettings& health,
                         Station& station) {
    JsonText out;
    writeMeter(out, meter, health, station);
    return out.text();
}

// Parsed back from the text, so writeMeter stays the one place where a meter's fields are decided.
// MeterJsonText spares that round trip when bytes will do.
QJsonObject MeterJson(const ModemFigures& meter, const HealthSettings& health, Station& station) {
    return QJsonDocument::fromJson(MeterJsonText(meter, health, station)).object();
}

QByteArray MetersJson(Station& station) {
    JsonText out;
    out.open('[');
    // Each object's opening bracket asks the writer for a comma, so the loop needs none; with no
    // meters the result is [].
    for (const ModemFigures& meter : station.stats().modems())
        writeMeter(out, meter, station.stats().settings, station);
    out.close(']');
    return out.text();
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
    // Read by the same index as the nodes below, so BranchesOf must give one entry for each node,
    // in the same order.
    const std::vector<MapBranch> branches = BranchesOf(map);
    for (size_t i = 0; i < map.nodes().size(); ++i) {
        const MapNode& n = map.nodes()[i];
        // Positions are rounded to a tenth to keep the text short: 12.345 becomes 123.45, then
        // 123, then 12.3.
        QJsonObject node{{"sn", n.sn},
                         {"x", qRound(n.pos.x() * 10) / 10.0},
                         {"y", qRound(n.pos.y() * 10) / 10.0},
                         {"hop", n.hop},
                         {"parent", n.parent}};
        // From here on a field is written only when it says something, which keeps large maps
        // small; readers take an absent flag as false. "unknown" is the reverse of inDeviceTable,
        // so a node found in the table does not carry it.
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
        // Every node is appended, none skipped, so a node's place in this array is its index in
        // map.nodes().
        nodes.append(node);
    }
    QJsonArray links;
    // A link is an array of five by position: its two ends, the quality, 1 or 0 for a parent link,
    // and the band number. That number is an index into "bands", which is filled below from 0
    // upwards.
    for (const MapLink& l : map.links())
        links.append(QJsonArray{l.a, l.b, l.linkQuality, l.parentLink ? 1 : 0,
                                int(LinkBandFor(l.linkQuality))});
    QJsonArray bands;
    for (int band = 0; band < kLinkBandCount; ++band)
        bands.append(LinkBandText(LinkBand(band)));
    // The place in the array is the hop, so rings[2] is the radius for hop 2.
    QJsonArray rings;
    for (int hop = 0; hop < map.ringCount(); ++hop)
        rings.append(map.ringRadius(hop));
    return {{"nodes", nodes}, {"links", links}, {"rings", rings}, {"bands", bands}};
}

// The map is laid out again from the stored input at each call.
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
    // One map is built from both surveys' inputs together, and the overlay is made for that same
    // map. The two must be sent as a pair: an overlay computed for another map could refer to
    // different nodes.
    const NetworkMap map =
        NetworkMap::Build(ComparisonInput(comparison.beforeInput, comparison.afterInput));
    const MapOverlay overlay = OverlayFor(map, comparison.differences);
    // Turns each pair into a two-item array, so (3, 7) becomes [3,7].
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
