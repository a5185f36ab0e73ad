#pragma once

#include "readings/Poller.h"
#include "readings/ReadingsStore.h"
#include "readings/RegisterMaps.h"

#include <QObject>
#include <map>

struct LatestValue {
    double value = 0;
    QString unit;
    qint64 timeMs = 0;
};

// What is known of one meter now: its latest value of each register, and whether it answers.
struct MeterLatest {
    QString sn;
    int address = 0;
    std::map<QString, LatestValue> values; // by register name
    qint64 lastMs = 0;                     // of the latest reading; 0: none yet
    bool silent = false;
};

// The meter readings: the register maps, the poller, the store and the latest values, which
// the window, /metrics and MQTT show.
class Readings : public QObject {
    Q_OBJECT
public:
    Readings(Bridge& bridge, const DeviceTable& table, const LinkState& link, EventLog& log);

    // Loads the maps of the folders; each refused map is logged with its file, line and reason.
    void loadMaps(const QStringList& folders);
    const RegisterMaps& maps() const { return maps_; }
    // Opens the store and takes the latest values it holds.
    void openStore(const QString& path, int keepDays);
    ReadingsStore& store() { return store_; }
    Poller& poller() { return poller_; }
    const Poller& poller() const { return poller_; }
    void startPolling(const Poller::Options& options);
    void stopPolling() { poller_.stop(); }

    const std::map<QString, MeterLatest>& latest() const { return latest_; }
    // The latest values and the poller's figures for /metrics.
    QByteArray metricsText() const;

Q_SIGNALS:
    // The meter's latest values or its state changed.
    void changed(const QString& sn);

private:
    void take(const MeterReading& reading);

    EventLog& log_;
    RegisterMaps maps_;
    Poller poller_;
    ReadingsStore store_;
    std::map<QString, MeterLatest> latest_;
};
