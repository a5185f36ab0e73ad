// The receive path on a realistic mix of coordinator traffic: assembler, decoder and model
// updates, with and without building the log lines. With log lines they are either kept in
// memory (the window) or not kept and written through the writer thread to /dev/null (the
// service). Targets: 100 MB/s with log lines, on one core.
#include "link/Frame.h"
#include "link/ModemAddress.h"
#include "shell/Station.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
QByteArray trafficMix() {
    QByteArray stream;
    for (int i = 0; i < 200; ++i) {
        const QByteArray field =
            AddressFieldFromSN(QStringLiteral("R%1").arg(i % 50, 8, 10, QChar(u'0')));
        const QByteArray handle(1, char(i % 250 + 1));
        stream += BuildFrame(0xC1, handle + field + QByteArray(1, '\x01')).Msg;
        stream +=
            BuildFrame(0xC2, handle + QByteArray(1, '\x11') + field + QByteArray(60, '\x03')).Msg;
        for (int part = 1; part <= 3; ++part)
            stream += BuildFrame(0xC2, handle + QByteArray(1, char(0x30 | part)) + field +
                                           QByteArray(200, '\x5A'))
                          .Msg;
        if (i % 20 == 0) stream += BuildFrame(0x4B, QByteArray(1, '\x41')).Msg;
    }
    return stream;
}

enum class Lines { None, Kept, Written };

void receive(benchmark::State& state, Lines lines) {
    ScriptedPrompts prompts;
    Station station(prompts);
    std::vector<DeviceRow> rows;
    for (int i = 0; i < 100; ++i)
        rows.push_back({QStringLiteral("R%1").arg(i, 8, 10, QChar(u'0')), {}, i, {}, {}, 0, 0});
    station.table().setRows(std::move(rows));
    station.decoder().context().logLines = lines != Lines::None;
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (lines == Lines::Written) {
        station.log().setKeepLines(false);
        station.log().printTo(devNull);
    }
    const QByteArray stream = trafficMix();
    const int chunk = int(state.range(0));
    for (auto _ : state) {
        for (qsizetype pos = 0; pos < stream.size(); pos += chunk)
            station.ReceiveFromCoordinator(
                QByteArrayView(stream).sliced(pos, qMin<qsizetype>(chunk, stream.size() - pos)));
        station.global().ToTcpQueue.clear();
        state.PauseTiming();
        station.log().clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    station.log().flushOutputs();
    ::close(devNull);
}
} // namespace

static void BM_ReceiveWithLog(benchmark::State& state) {
    receive(state, Lines::Kept);
}
static void BM_ReceiveWithLogWritten(benchmark::State& state) {
    receive(state, Lines::Written);
}
static void BM_ReceiveWithoutLog(benchmark::State& state) {
    receive(state, Lines::None);
}
BENCHMARK(BM_ReceiveWithLog)->Arg(64)->Arg(1024);
BENCHMARK(BM_ReceiveWithLogWritten)->Arg(64)->Arg(1024);
BENCHMARK(BM_ReceiveWithoutLog)->Arg(64)->Arg(1024);

BENCHMARK_MAIN();
