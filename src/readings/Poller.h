#pragma once

#include "bridge/ReplyClient.h"
#include "readings/MeterReading.h"
#include "readings/PollWindow.h"
#include "readings/ReadPlan.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

class Bridge;
class DeviceTable;
class EventLog;
struct LinkState;
class RegisterMaps;

// Reads every meter whose type has a register map, each group on its interval, as one more
// client of the bridge: its requests join the modems' lists beside the clients', a modem with a
// client's request waiting gets none, and at most inFlightLimit are out over the whole network,
// fewer when the radio queues them (PollWindow). A meter that does not answer is asked again
// after a pause that grows, and holds up no other.
class Poller : public QObject, public ReplyClient {
    Q_OBJECT
public:
    struct Options {
        int inFlightLimit = 4;
        qint64 firstPauseMs = 30 * 1000; // after a meter's first time-out
        qint64 longestPauseMs = 15 * 60 * 1000;
        double timeScale = 1.0; // intervals and pauses are this many times their length
    };
    struct Figures {
        quint64 requests = 0;
        quint64 readings = 0;
        quint64 failures = 0;
        quint64 overruns = 0; // cycles that took longer than their interval
    };

    Poller(Bridge& bridge, const DeviceTable& table, const LinkState& link, EventLog& log);
    ~Poller() override;

    // Polls each group on its interval, from now on (the first cycle at once).
    void start(const RegisterMaps& maps, const Options& options);
    // Reads every group of every mapped meter once; finished() when all are done.
    void readOnce(const RegisterMaps& maps, const Options& options);
    void stop();
    // Whether the coordinator can be reached now; while not, nothing is asked, so an outage of
    // the link does not count against the meters.
    void setLineUp(std::function<bool()> lineUp) { lineUp_ = std::move(lineUp); }
    bool running() const { return active_; }
    int meterCount() const { return int(meters_.size()); }
    // How many requests may be out now.
    int window() const { return window_.size(); }
    const Figures& figures() const { return figures_; }
    // Each group's last whole cycle, for /metrics.
    struct Cycle {
        QString meterType;
        QString group;
        qint64 intervalMs;
        qint64 lastMs; // -1: none finished yet
    };
    std::vector<Cycle> cycles() const;
    // Meters not answering now, by serial number.
    QStringList silentMeters() const;

    QString name() const override;
    void deliver(const MsgData& reply, const QString& note) override;
    void noReply(const QByteArray& field, quint64 request) override;
    bool background() const override { return true; }

Q_SIGNALS:
    void polled(const MeterReading& reading);
    // A meter stopped answering (true) or answers again (false).
    void silenceChanged(const QString& sn, int address, bool silent);
    // readOnce() has read or given up every meter.
    void finished();

private:
    struct Meter {
        QString sn;
        quint8 address = 0;
        QByteArray field;
        const RegisterMap* map = nullptr;
        qint64 resumeAt = 0; // after a time-out: not asked before this
        qint64 pauseMs = 0;  // 0: answering
        bool busy = false;   // a request of the poller is out to it
        bool probeDue = false;
        QuickestReply quickest;
    };
    struct Schedule {
        const RegisterMap* map;
        QString group;
        std::vector<ReadBlock> blocks;
        qint64 intervalMs;
        qint64 dueAt = 0;
        qint64 cycleStart = -1; // -1: no cycle running
        int open = 0;           // its tasks not yet ended
        qint64 lastMs = -1;     // the last cycle's length
    };
    struct Task {
        int meter;
        int schedule;
        size_t block = 0;
        MeterReading reading;
        bool probe = false; // asks a silent meter whether it answers again
    };
    struct Sent {
        Task task;
        qint64 deadline;
        double sentAtMs;
    };

    void begin(const RegisterMaps& maps, const Options& options);
    void tick();
    void startCycles();
    void dispatch();
    bool ready(const Task& task) const;
    void send(Task task);
    void taskEnded(const Task& task);
    void meterFailed(Meter& meter);
    void meterAnswered(Meter& meter);
    std::optional<Sent> take(quint64 request);
    double nowMs() const { return double(clock_.nsecsElapsed()) / 1e6; }
    int probesOut() const;
    qint64 scaled(qint64 ms) const { return qint64(ms * options_.timeScale); }

    Bridge& bridge_;
    const DeviceTable& table_;
    const LinkState& link_;
    EventLog& log_;
    Options options_;
    PollWindow window_{1};
    bool active_ = false;
    bool once_ = false;
    std::vector<Meter> meters_;
    std::vector<Schedule> schedules_;
    std::deque<Task> waiting_;
    QHash<quint64, Sent> sent_;
    QTimer tick_;
    QElapsedTimer clock_;
    quint8 sequence_ = 1;
    Figures figures_;
    qint64 overrunLoggedAt_ = -1;
    std::function<bool()> lineUp_;
};
