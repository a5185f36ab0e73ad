#pragma once

#include "BootLoader.h"
#include "FrameAssembler.h"
#include "ModbusSlave.h"
#include "RtuGatherer.h"
#include "Scenario.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace sim {

class MeterForwarder;

// Simulator settings that do not describe the network itself.
struct SimSettings {
    QByteArray funcStatusPattern = QByteArray::fromHex("5AA5"); // body of 0x19
    QByteArray bootPattern = QByteArray::fromHex("A55A");       // body of 0x1C
    int fragmentSize = 64;                                      // data bytes per 0xC2 fragment
    int tableRows = 7;      // address-table rows per 0xC5 answer (at most 7 fit a frame)
    double timeScale = 1.0; // multiplies every delay of the scenario
    quint32 seed = 1;
    QString firmwareOut; // where a completed boot-loader image is written
    // The radio's capacity: frames a second through the coordinator (0: no limit), and each
    // hop's delay between the coordinator and a router, each way.
    int radioFps = 0;
    int hopMs = 0;
};

// The coordinator and its routers: takes the program's byte stream, answers through output().
class ModemNetwork : public QObject {
    Q_OBJECT
public:
    static constexpr int kCoordinator = -1; // node index of the coordinator; routers count from 0
    // Silence on a meter line that ends a request which never became a whole frame. Not
    // scaled: the pieces of one request arrive together, whatever the scenario's delays.
    static constexpr int kMeterLineSilenceMs = 50;

    ModemNetwork(Scenario scenario, SimSettings settings, QObject* parent = nullptr);
    ~ModemNetwork() override;

    void receive(QByteArrayView chunk);
    void setMeterForwarder(MeterForwarder* forwarder) { forwarder_ = forwarder; }

    bool inBootLoader() const { return boot_ != nullptr; }
    // A router's faults, to change while the network runs (a meter silenced mid-run).
    NodeFaults& routerFaults(int router) { return sc_.routers[router].faults; }
    bool formed() const { return formed_; }
    QList<int> addressTable() const { return table_; }

Q_SIGNALS:
    void output(const QByteArray& bytes);
    void imageWritten(const QString& path);
    // What the network made of a request, for the verbose log.
    void note(const QString& text);

private:
    using Handler = void (*)(ModemNetwork&, QByteArrayView body);
    using Value = QByteArray (*)(const ModemNetwork&);
    enum class Needs { Nothing, Network };
    struct Command {
        quint8 type;
        const char* name;
        Needs needs;
        Handler handler; // or nullptr for a parameter read
        Value value;     // the parameter read's answer body
    };
    static std::span<const Command> commandTable();
    static const Command* findCommand(quint8 type);

    void handleFrame(const ReceivedFrame& frame);
    void readParameter(quint8 type, QByteArrayView body, const QByteArray& value);
    void feedBootLoader(QByteArrayView bytes);
    int scaled(int ms) const;
    const NodeFaults& faultsOf(int node) const;

    // Frames leave through here: the node's faults apply, `delayMs` is before scaling.
    void send(quint8 type, const QByteArray& body, int node = kCoordinator, int delayMs = -1);
    void stateError(quint8 code);
    void confirm(quint8 type, quint8 handle, QByteArrayView sn, quint8 result, int node,
                 int delayMs = -1);

    int routerBySnField(QByteArrayView field) const;
    int routerByAddressField(QByteArrayView field) const;
    bool inTable(int router) const { return table_.contains(router); }
    QByteArray snField(int node) const;
    quint16 nwkOf(int node) const;
    quint16 nwkOfSn(const QString& sn) const;

    // Local commands of the coordinator.
    void applyConfig(QByteArrayView body);
    void interfaceParams(QByteArrayView body);
    void panId(QByteArrayView body);
    void channelList(QByteArrayView body);
    void funcStatus(QByteArrayView body);
    void indicators(QByteArrayView body);
    void modemName(QByteArrayView body);
    void enterBootLoader(QByteArrayView body);
    void rs485Mode(QByteArrayView body);
    QByteArray blockedList() const;

    // Network commands.
    void routerConfig(QByteArrayView body);
    void addressTableCmd(QByteArrayView body);
    void search(QByteArrayView body);
    void collect(QByteArrayView body);
    void neighbourList(QByteArrayView body);
    void exclude(QByteArrayView body);
    void formNetwork(QByteArrayView body);
    void bridgeMode(QByteArrayView body);
    void restart(QByteArrayView body);
    void joinRouters();
    int depthOf(int router) const;
    // Runs `step` after `delayMs` (scaled) unless the coordinator restarted meanwhile.
    void later(int delayMs, std::function<void()> step);
    // When a frame that reaches the coordinator's radio in `travelMs` goes over the air, in ms
    // from now before scaling: frames take their turns at the radio's frame rate.
    int radioDelay(int travelMs);
    int hopDelay(int router) const { return hops_[size_t(router)] * set_.hopMs; }

    // The data path.
    // A router's serial line to its meter: request pieces gather there until a frame is whole.
    struct MeterLine {
        RtuGatherer gatherer;
        quint8 handle = 0; // of the latest piece, for the reply
        QByteArray field;
        std::unique_ptr<QTimer> silence;
    };
    void dataToRouter(QByteArrayView body);
    void toMeter(int router, quint8 handle, const QByteArray& field, const QByteArray& rtu);
    void routerData(int router, quint8 handle, const QByteArray& field, const QByteArray& data);
    // The meter's reply on its way back, after the faults of its router (lost, late).
    void meterReplied(int router, quint8 handle, const QByteArray& field, const QByteArray& data,
                      int delayMs);

    Scenario sc_;
    SimSettings set_;
    QRandomGenerator random_;
    FrameAssembler assembler_;
    std::unique_ptr<BootLoader> boot_;
    std::vector<ModbusSlave> meters_; // per router
    std::vector<NakCounter> naks_;    // per router
    std::vector<MeterLine> lines_;    // per router
    NakCounter coordinatorNak_;
    MeterForwarder* forwarder_ = nullptr;

    bool formed_ = true;
    bool forming_ = false;
    QList<int> table_;          // routers in the coordinator's address table, in joining order
    int bridge_ = -1;           // router in bridge mode
    QSet<int> collecting_;      // nodes collecting their neighbourhood
    QSet<int> excluding_;       // routers being excluded
    bool searching_ = false;    // a router search runs
    std::optional<int> report_; // node whose neighbourhood 0x89 returns
    std::vector<int> hops_;     // per router, to the coordinator
    QElapsedTimer radioClock_;
    double radioFreeAt_ = 0; // ms on the radio clock before scaling
    int epoch_ = 0;          // advanced by a restart; timers of an older epoch do nothing
};

} // namespace sim
