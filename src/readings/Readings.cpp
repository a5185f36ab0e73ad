/*
 * Joins the poller, the store and the register maps, and keeps the latest values of each meter in
 * memory. A polled reading is stored and then merged into latest_ by take; stored readings enter
 * the same way when the store opens. metricsText writes latest_ and the poller's figures as
 * Prometheus text. Maps must be loaded before polling starts, since the poller picks its meters by
 * them.
 */
#include "readings/Readings.h"

#include "base/EventLog.h"
#include "monitor/MetricsText.h"

Readings::Readings(Bridge& bridge, const DeviceTable& table, const LinkState& link, EventLog& log)
    : log_(log), poller_(bridge, table, link, log) {
    // Set before the store is opened, so that what it reports while opening can reach the log.
    store_.setReport([this](const QString& line) { log_.LogPlain(line); });
    connect(&poller_, &Poller::polled, this, [this](const MeterReading& reading) {
        store_.add(reading);
        take(reading);
    });
    connect(&poller_, &Poller::silenceChanged, this,
            [this](const QString& sn, int address, bool silent) {
                // Creates the entry when the meter has none, so a meter that has not been read yet
                // is also known as silent.
                MeterLatest& meter = latest_[sn];
                meter.sn = sn;
                meter.address = address;
                meter.silent = silent;
                Q_EMIT changed(sn);
            });
}

void Readings::loadMaps(const QStringList& folders) {
    maps_.load(folders);
    for (const MapError& error : maps_.errors())
        log_.LogPlain(QStringLiteral(" Карта регистров отклонена: ") + error.text());
}

// Brings back the last stored values, so they are there before the first poll. They go straight to
// take, not through the store, which would add them again. If the store does not open, latest_
// stays as it is.
void Readings::openStore(const QString& path, int keepDays) {
    if (!store_.open(path, keepDays)) return;
    for (const MeterReading& reading : store_.latest())
        take(reading);
}

void Readings::startPolling(const Poller::Options& options) {
    poller_.start(maps_, options);
    log_.LogPlain(QStringLiteral(" Опрос счетчиков запущен: счетчиков с картой регистров - %1")
                      .arg(poller_.meterCount()));
}

// Merges by value name: a reading of one group leaves the values of other groups, and their times,
// in place. The silent mark is not touched here; it follows silenceChanged alone.
void Readings::take(const MeterReading& reading) {
    MeterLatest& meter = latest_[reading.sn];
    meter.sn = reading.sn;
    meter.address = reading.address;
    // An older reading does not move the meter's time back: 5000 stays when one of 3000 comes.
    meter.lastMs = std::max(meter.lastMs, reading.timeMs);
    for (const ReadingValue& v : reading.values)
        meter.values[v.name] = {v.value, v.unit, reading.timeMs};
    Q_EMIT changed(reading.sn);
}

QByteArray Readings::metricsText() const {
    QByteArray out;
    // Serial numbers and names come from outside the program and may hold quotes or backslashes,
    // which would break the label syntax unless escaped.
    const auto labels = [](const MeterLatest& meter, const QString& name) {
        QByteArray l = "sn=\"";
        EscapeLabelValue(l, meter.sn);
        l += "\",address=\"" + QByteArray::number(meter.address) + "\",name=\"";
        EscapeLabelValue(l, name);
        return l + '"';
    };
    MetricsHeader(out, "rfdaemon_reading", "gauge", "The latest value read from a meter register.");
    for (const auto& [sn, meter] : latest_)
        for (const auto& [name, v] : meter.values) {
            QByteArray unit = ",unit=\"";
            EscapeLabelValue(unit, v.unit);
            MetricsSample(out, "rfdaemon_reading", labels(meter, name), v.value, unit + '"');
        }
    MetricsHeader(out, "rfdaemon_reading_timestamp_seconds", "gauge",
                  "When the latest value of a meter register was read (Unix time).");
    // A second pass over the same values, because the format wants all samples of one metric
    // together under its header.
    for (const auto& [sn, meter] : latest_)
        for (const auto& [name, v] : meter.values)
            MetricsSample(out, "rfdaemon_reading_timestamp_seconds", labels(meter, name),
                          double(v.timeMs) / 1000);
    const Poller::Figures& f = poller_.figures();
    const struct {
        const char* name;
        const char* type;
        const char* help;
        double value;
    } families[] = {
        {"rfdaemon_poll_requests_total", "counter", "Read requests the poller sent.",
         double(f.requests)},
        {"rfdaemon_poll_readings_total", "counter", "Meter groups read whole.", double(f.readings)},
        {"rfdaemon_poll_failures_total", "counter",
         "Poll requests that got no reply or an exception.", double(f.failures)},
        {"rfdaemon_poll_cycle_overruns_total", "counter",
         "Poll cycles that took longer than their interval.", double(f.overruns)},
        {"rfdaemon_poll_meters", "gauge", "Meters the poller reads.", double(poller_.meterCount())},
        {"rfdaemon_poll_meters_silent", "gauge", "Polled meters not answering now.",
         double(poller_.silentMeters().size())},
        {"rfdaemon_poll_window", "gauge",
         "Poll requests allowed in flight now: fewer than the setting while the radio queues them.",
         double(poller_.window())},
    };
    // These have a single sample each and no labels, so a new figure needs only a row in the table
    // above.
    for (const auto& family : families) {
        MetricsHeader(out, family.name, family.type, family.help);
        MetricsSample(out, family.name, {}, family.value);
    }
    // Taken once, so both metrics below describe the same list of groups.
    const std::vector<Poller::Cycle> cycles = poller_.cycles();
    const auto cycleLabels = [](const Poller::Cycle& c) {
        QByteArray l = "meter_type=\"";
        EscapeLabelValue(l, c.meterType);
        l += "\",group=\"";
        EscapeLabelValue(l, c.group);
        return l + '"';
    };
    MetricsHeader(out, "rfdaemon_poll_interval_seconds", "gauge", "A poll group's interval.");
    for (const Poller::Cycle& c : cycles)
        MetricsSample(out, "rfdaemon_poll_interval_seconds", cycleLabels(c), c.intervalMs / 1000.0);
    MetricsHeader(out, "rfdaemon_poll_cycle_seconds", "gauge",
                  "How long a poll group's last whole cycle took.");
    // A group that has not finished a cycle has lastMs -1; it is left out, as it would show as
    // -0.001 s.
    for (const Poller::Cycle& c : cycles)
        if (c.lastMs >= 0)
            MetricsSample(out, "rfdaemon_poll_cycle_seconds", cycleLabels(c), c.lastMs / 1000.0);
    return out;
}
