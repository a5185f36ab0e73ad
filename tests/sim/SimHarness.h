#pragma once

#include "Bytes.h"
#include "ModemNetwork.h"
#include "SimOptions.h"

#include "link/Frame.h"

#include <QTest>

// A simulated network on the default scenario with every delay scaled to zero; it records what
// the network writes.
class SimHarness {
public:
    explicit SimHarness(sim::SimSettings settings = zeroDelay(),
                        std::optional<sim::Scenario> scenario = {})
        : network(scenario ? *scenario : defaultScenario(), settings) {
        QObject::connect(&network, &sim::ModemNetwork::output, &network,
                         [this](const QByteArray& b) {
                             out.append(b);
                             ++writes;
                         });
    }

    static sim::SimSettings zeroDelay() {
        sim::SimSettings s;
        s.timeScale = 0;
        return s;
    }

    static sim::Scenario defaultScenario() {
        QString error;
        auto s = sim::LoadScenario(sim::DefaultScenarioPath(), &error);
        if (!s) qFatal("default scenario: %s", qPrintable(error));
        return *s;
    }

    // Sends the bytes and returns what came back once `expected` bytes arrived (or the wait ran
    // out), leaving later output for the next call.
    QByteArray ask(const QByteArray& request, int expected = 1) {
        network.receive(request);
        return collect(expected);
    }

    QByteArray collect(int expected) {
        if (out.size() < expected)
            (void)QTest::qWaitFor([&] { return out.size() >= expected; }, 5000);
        QByteArray got = out.left(expected);
        out.remove(0, expected);
        return got;
    }

    sim::ModemNetwork network;
    QByteArray out;
    int writes = 0;
};

inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}
inline QByteArray hexFrame(quint8 type, const char* bodyHex) {
    return BuildFrame(type, hex(bodyHex)).Msg;
}
