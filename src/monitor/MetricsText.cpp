/*
 * Turns the modem, link and listener figures into one text in the Prometheus format. RenderMetrics
 * first makes a label string per modem, then walks the table of modem families, adds reply times,
 * states, link and survey figures, and ends with the listeners. The helpers append to the same
 * buffer, so the order of calls is the order of the output. Label strings and modems are paired by
 * index, so the modem list must not change while a rendering runs.
 */
#include "monitor/MetricsText.h"

#include "devices/DeviceTable.h"
#include "link/ModemAddress.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

// Works on UTF-8 bytes: those of a multi-byte character are all 0x80 or above, so none is mistaken
// for a quote, backslash or newline. The caller writes the quotes around the value.
void EscapeLabelValue(QByteArray& out, const QString& value) {
    for (const char c : value.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
}

// The help text goes out as it stands, so it must hold no newline or backslash. The format wants a
// family's samples in one group, so they follow this call before the next header.
void MetricsHeader(QByteArray& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// name{labels,more} value; counts print as integers. Each line is built on the stack and
// appended once: a scrape of a large network writes a hundred thousand of them.
void MetricsSample(QByteArray& out, const char* name, const QByteArray& labels, double value,
                   const QByteArray& more) {
    const size_t nameSize = std::strlen(name);
    const size_t labelSize = size_t(labels.size() + more.size());
    char line[512];
    // The 40 spare bytes cover two braces, a space, the newline and the number, at most 22
    // characters such as -1.23456789012345e-308. Name and labels of more than 472 bytes together
    // are joined on the heap instead, with no limit on length.
    if (nameSize + labelSize + 40 > sizeof line) {
        out += name;
        out += '{' + labels + more + '}';
        out += ' ' + QByteArray::number(value, 'g', 15) + '\n';
        return;
    }
    char* at = std::copy_n(name, nameSize, line);
    // Without labels the braces are left out. No comma is put between the two parts, so a caller
    // that passes both starts the second with one.
    if (labelSize > 0) {
        *at++ = '{';
        at = std::copy_n(labels.constData(), labels.size(), at);
        at = std::copy_n(more.constData(), more.size(), at);
        *at++ = '}';
    }
    *at++ = ' ';
    // One byte is held back for the newline.
    char* const end = line + sizeof line - 1;
    // Whole numbers below 1e15 fit a qint64 exactly and print without exponent or point: 3.0 gives
    // 3, while 0.25 takes the general form. The size test also keeps infinity away from the
    // integer cast, and NaN fails the comparison with its floor.
    at = value == std::floor(value) && std::fabs(value) < 1e15
             ? std::to_chars(at, end, qint64(value)).ptr
             : std::to_chars(at, end, value, std::chars_format::general, 15).ptr;
    *at++ = '\n';
    out.append(line, at - line);
}

namespace {
// Per modem only what an alert or a panel needs of each one (at most ten series, so that a
// network of thousands stays a light scrape); the rest is summed over the site.
struct ModemFamily {
    const char* name;
    const char* type;
    const char* help;
    bool perModem; // false: one sample, the sum over every modem
    // The sample's value; false when the modem has none.
    bool (*value)(const ModemFigures&, const HealthSettings&, double&);
};

bool counter(quint64 n, double& out) {
    out = double(n);
    return true;
}
// Negative means unknown: -1 yields no sample, while 0 is a real figure and is printed. The value
// is written in both cases, so the caller must look at the result first.
bool known(qint64 n, double& out) {
    out = double(n);
    return n >= 0;
}
// 1500 ms becomes 1.5 s. A time of 0 stands for never and gives no sample, rather than a date in
// 1970.
bool seconds(qint64 msSinceEpoch, double& out) {
    out = double(msSinceEpoch) / 1000;
    return msSinceEpoch > 0;
}

// Output follows the order of the rows, and RenderMetrics needs no change for a new one. The eight
// per-modem rows, with the sum and count from renderReplyTimes, make up the ten series per modem.
// A row summed over the site needs a value that makes sense added up, such as a counter.
const ModemFamily kModemFamilies[] = {
    {"rfdaemon_requests_total", "counter", "Requests sent to the modem, from every client.", true,
     [](const ModemFigures& m, const HealthSettings&, double& v) {
         return counter(m.requests, v);
     }},
    {"rfdaemon_replies_total", "counter", "Replies that answered a request in time.", true,
     [](const ModemFigures& m, const HealthSettings&, double& v) { return counter(m.replies, v); }},
    {"rfdaemon_late_replies_total", "counter", "Replies that came after their request timed out.",
     true,
     [](const ModemFigures& m, const HealthSettings&, double& v) {
         return counter(m.lateReplies, v);
     }},
    {"rfdaemon_timeouts_total", "counter", "Requests that waited for their reply in vain.", true,
     [](const ModemFigures& m, const HealthSettings&, double& v) {
         return counter(m.timeouts, v);
     }},
    {"rfdaemon_last_reply_timestamp_seconds", "gauge", "When data last came from the modem.", true,
     [](const ModemFigures& m, const HealthSettings&, double& v) {
         return seconds(m.lastReplyAt, v);
     }},
    {"rfdaemon_modem_not_answering", "gauge",
     "1 when the modem's last requests all timed out (state \"не отвечает\").", true,
     [](const ModemFigures& m, const HealthSettings& s, double& v) {
         v = m.state(s) == ModemState::Silent ? 1 : 0;
         return true;
     }},
    {"rfdaemon_modem_unstable", "gauge",
     "1 when too many of the modem's recent requests timed out (state \"нестабилен\").", true,
     [](const ModemFigures& m, const HealthSettings& s, double& v) {
         // A silent modem gives 0 here, because state() tests for silence first; the two gauges
         // are never 1 together for one modem.
         v = m.state(s) == ModemState::Unstable ? 1 : 0;
         return true;
     }},
    {"rfdaemon_link_quality", "gauge", "Link quality to the parent in the latest survey.", true,
     [](const ModemFigures& m, const HealthSettings&, double& v) {
         return known(m.linkQuality, v);
     }},
    {"rfdaemon_unsolicited_replies_total", "counter",
     "Data from the modems that answered no request.", false,
     [](const ModemFigures& m, const HealthSettings&, double& v) {
         return counter(m.strayReplies, v);
     }},
    {"rfdaemon_undelivered_total", "counter",
     "Requests the modems' routers reported they could not deliver.", false,
     [](const ModemFigures& m, const HealthSettings&, double& v) {
         return counter(m.undelivered, v);
     }},
    {"rfdaemon_request_bytes_total", "counter", "Bytes of requests sent to the modems.", false,
     [](const ModemFigures& m, const HealthSettings&, double& v) {
         return counter(m.bytesOut, v);
     }},
    {"rfdaemon_reply_bytes_total", "counter", "Bytes of data received from the modems.", false,
     [](const ModemFigures& m, const HealthSettings&, double& v) { return counter(m.bytesIn, v); }},
};

struct LinkFamily {
    const char* name;
    // Null when the row continues the family above it, whose HELP and TYPE lines must not be
    // repeated.
    const char* help;
    const char* label; // nullptr: none
    quint64 LinkCounters::*value;
};

// Rows that share a name must stand together, the first of them with the help text, as the dropped
// frames by cause do.
const LinkFamily kLinkFamilies[] = {
    {"rfdaemon_link_frames_received_total", "Whole frames from the coordinator.", nullptr,
     &LinkCounters::framesIn},
    {"rfdaemon_link_frames_sent_total", "Frames written to the coordinator.", nullptr,
     &LinkCounters::framesOut},
    {"rfdaemon_link_frames_dropped_total", "Frames the receive path dropped, by cause.",
     "cause=\"check_byte\"", &LinkCounters::badCheck},
    {"rfdaemon_link_frames_dropped_total", nullptr, "cause=\"end_marker\"", &LinkCounters::badEnd},
    {"rfdaemon_link_frames_dropped_total", nullptr, "cause=\"unknown_type\"",
     &LinkCounters::unknownType},
    {"rfdaemon_serial_opens_total",
     "Times the serial port was opened, or the coordinator's TCP address connected, first or "
     "again.",
     nullptr, &LinkCounters::portOpens},
    {"rfdaemon_queue_dropped_total",
     "Records for the coordinator dropped while it could not take them.", nullptr,
     &LinkCounters::queueDrops},
};

// sn="...",address="..." per modem, made once per rendering.
std::vector<QByteArray> modemLabels(const ModemStats& stats, const DeviceTable& table) {
    std::vector<QByteArray> labels;
    labels.reserve(stats.modems().size());
    for (const ModemFigures& m : stats.modems()) {
        QByteArray& l = labels.emplace_back("sn=\"");
        EscapeLabelValue(l, m.sn);
        l += "\",address=\"";
        // For an alias field the text in sn is the alias, so the kind of field decides which
        // column of the table is searched.
        const int r = IsAliasField(m.field) ? table.FindRowByAlias(m.sn) : table.FindRowBySN(m.sn);
        // A modem that is not in the table, or has no address there, keeps an empty address label,
        // so every modem's series carry the same label names.
        if (r >= 0 && table.row(r).adr) l += QByteArray::number(*table.row(r).adr);
        l += '"';
    }
    return labels;
}

// Reply times: per modem their sum and count (a summary without quantiles), over the site one
// histogram, from which a panel or an alert takes any quantile.
void renderReplyTimes(QByteArray& out, const ModemStats& stats,
                      const std::vector<QByteArray>& labels) {
    MetricsHeader(out, "rfdaemon_meter_reply_seconds", "summary",
                  "Time from a request to its reply, of the modem's requests answered in time.");
    for (size_t i = 0; i < labels.size(); ++i) {
        const ModemFigures& m = stats.modems()[i];
        MetricsSample(out, "rfdaemon_meter_reply_seconds_sum", labels[i],
                      double(m.replyMsSum) / 1000);
        MetricsSample(out, "rfdaemon_meter_reply_seconds_count", labels[i], double(m.replies));
    }
    MetricsHeader(out, "rfdaemon_reply_seconds", "histogram",
                  "Time from a request to its reply, of every modem's requests answered in time.");
    // The extra last element counts replies slower than the largest bound, 60 s.
    std::array<quint64, kReplyBucketsMs.size() + 1> buckets{};
    quint64 replies = 0;
    quint64 sumMs = 0;
    for (const ModemFigures& m : stats.modems()) {
        for (size_t b = 0; b < buckets.size(); ++b)
            buckets[b] += m.buckets[b];
        replies += m.replies;
        sumMs += m.replyMsSum;
    }
    // A histogram bucket in this format counts every reply up to its bound, while ModemStats
    // counts each reply in one bucket. Stored counts of 3, 2 and 1 therefore go out as 3, 5 and 6.
    quint64 cumulative = 0;
    for (size_t b = 0; b < kReplyBucketsMs.size(); ++b) {
        cumulative += buckets[b];
        // Bounds are converted to seconds like the sum: 25 ms becomes le="0.025".
        MetricsSample(out, "rfdaemon_reply_seconds_bucket",
                      "le=\"" + QByteArray::number(double(kReplyBucketsMs[b]) / 1000, 'g', 6) + '"',
                      double(cumulative));
    }
    // The total serves as the last bucket: answered() raises the reply count and one bucket
    // together, and reset() clears both, so it equals the sum of all buckets, the slowest
    // included.
    MetricsSample(out, "rfdaemon_reply_seconds_bucket", "le=\"+Inf\"", double(replies));
    MetricsSample(out, "rfdaemon_reply_seconds_sum", {}, double(sumMs) / 1000);
    MetricsSample(out, "rfdaemon_reply_seconds_count", {}, double(replies));
}

// The modems asked so far, by their state.
void renderStates(QByteArray& out, const ModemStats& stats) {
    // Indexed by the value of ModemState, so a new state needs a larger array here and a row in
    // the list below.
    int counts[3] = {};
    for (const ModemFigures& m : stats.modems())
        ++counts[int(m.state(stats.settings))];
    MetricsHeader(out, "rfdaemon_meters", "gauge",
                  "Modems asked since the start (or the last reset), by state.");
    // Label values are fixed English words, apart from the texts of ModemStateText, so rewording
    // what users see does not rename a series. A state with no modems is still printed, as 0.
    const std::pair<const char*, ModemState> states[] = {{"normal", ModemState::Normal},
                                                         {"unstable", ModemState::Unstable},
                                                         {"not_answering", ModemState::Silent}};
    for (const auto& [name, state] : states)
        MetricsSample(out, "rfdaemon_meters", "state=\"" + QByteArray(name) + '"',
                      counts[int(state)]);
}

void renderServers(QByteArray& out, const MetricsSources& s) {
    MetricsHeader(out, "rfdaemon_connections_open", "gauge", "Open connections, by listener.");
    // Server names go in unescaped, so they must hold no quote, backslash or newline. The port
    // tells apart listeners of the same name.
    const auto serverLabels = [](const ServerFigures& f) {
        return "server=\"" + QByteArray(f.server) + "\",port=\"" + QByteArray::number(f.port) + '"';
    };
    for (const ServerFigures& f : s.servers)
        MetricsSample(out, "rfdaemon_connections_open", serverLabels(f), double(f.open));
    MetricsHeader(out, "rfdaemon_connections_accepted_total", "counter",
                  "Connections admitted since the listener started, by listener.");
    // A second pass over the listeners, since mixing both figures in one loop would break up the
    // families.
    for (const ServerFigures& f : s.servers)
        MetricsSample(out, "rfdaemon_connections_accepted_total", serverLabels(f),
                      double(f.accepted));
    MetricsHeader(out, "rfdaemon_connections_refused_total", "counter",
                  "Connections turned away, by listener and cause.");
    for (const RefusalFigures& f : s.refusals)
        MetricsSample(out, "rfdaemon_connections_refused_total",
                      "server=\"" + QByteArray(f.server) + "\",cause=\"" + QByteArray(f.cause) +
                          '"',
                      double(f.count));
}
} // namespace

QByteArray RenderMetrics(const MetricsSources& s) {
    const std::vector<QByteArray> labels = modemLabels(s.stats, s.table);
    QByteArray out;
    // An estimate that spares regrowth, not a limit: 1000 modems reserve 908192 bytes.
    out.reserve(qsizetype(labels.size()) * 900 + 8192);
    // Families are the outer loop and modems the inner one, because all samples of a family must
    // follow its header.
    for (const ModemFamily& family : kModemFamilies) {
        MetricsHeader(out, family.name, family.type, family.help);
        double sum = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            double value = 0;
            // A modem without a value is left out of the output and of the sum.
            if (!family.value(s.stats.modems()[i], s.stats.settings, value)) continue;
            if (family.perModem)
                MetricsSample(out, family.name, labels[i], value);
            else
                sum += value;
        }
        // Written even when no modem is known, as 0, so the series exists from the first scrape.
        if (!family.perModem) MetricsSample(out, family.name, {}, sum);
    }
    renderReplyTimes(out, s.stats, labels);
    renderStates(out, s.stats);
    MetricsHeader(
        out, "rfdaemon_link_up", "gauge",
        "1 while the link to the coordinator is started and its port or connection open.");
    MetricsSample(out, "rfdaemon_link_up", {}, s.linkUp ? 1 : 0);
    MetricsHeader(out, "rfdaemon_survey_last_timestamp_seconds", "gauge",
                  "When the latest completed survey ended; 0 when none is stored.");
    MetricsSample(out, "rfdaemon_survey_last_timestamp_seconds", {}, double(s.lastSurveyMs) / 1000);
    for (const LinkFamily& family : kLinkFamilies) {
        if (family.help) MetricsHeader(out, family.name, "counter", family.help);
        // The member pointer in the row picks the counter out of the link's figures.
        MetricsSample(out, family.name, family.label ? QByteArray(family.label) : QByteArray(),
                      double(s.link.*family.value));
    }
    renderServers(out, s);
    return out;
}
