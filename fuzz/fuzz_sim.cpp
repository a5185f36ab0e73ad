// The simulator's readers of outside bytes: the coordinator's frame stream (and the boot
// loader behind it), the Modbus slave and the scenario file.
#include "BootLoader.h"
#include "ModbusSlave.h"
#include "ModemNetwork.h"
#include "Scenario.h"
#include "SimOptions.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv); // the network's zero-delay timers need a loop
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    switch (data[0] % 4) {
    case 0: {
        static const sim::Scenario scenario =
            *sim::LoadScenario(sim::DefaultScenarioPath(), nullptr);
        sim::SimSettings settings;
        settings.timeScale = 0;
        sim::ModemNetwork network(scenario, settings);
        // Chunks of a size the second byte chooses, as reads of a line would cut them.
        const qsizetype chunk = data[1] % 64 + 1;
        for (qsizetype at = 0; at < bytes.size(); at += chunk)
            network.receive(bytes.sliced(at, std::min(chunk, bytes.size() - at)));
        QCoreApplication::processEvents();
        break;
    }
    case 1: {
        sim::BootLoader loader;
        qsizetype at = 0;
        while (at < bytes.size())
            at += loader.feed(bytes.sliced(at)).consumed;
        break;
    }
    case 2: {
        sim::ModbusSlave slave(sim::MeterConfig{});
        (void)slave.handle(bytes);
        break;
    }
    default:
        (void)sim::ParseScenario(bytes.toByteArray(), nullptr);
        break;
    }
    return 0;
}
