// Building frames and rendering them for the log: every frame sent pays for both.
#include "base/EventLog.h"
#include "link/Frame.h"

#include <benchmark/benchmark.h>

// Times three steps an outgoing frame can pass through: building it from a body, turning it into
// hex text, and adding such text to the log. Inputs for the later steps are built before their
// loops, so each figure covers one step.
static void BM_BuildFrame(benchmark::State& state) {
    const QByteArray body(int(state.range(0)), '\x5A');
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildFrame(0x81, body));
    state.SetBytesProcessed(int64_t(state.iterations()) * (body.size() + 5));
}
BENCHMARK(BM_BuildFrame)->Arg(1)->Arg(250);

static void BM_MsgToHex(benchmark::State& state) {
    const MsgData frame = BuildFrame(0x81, QByteArray(250, '\x5A'));
    for (auto _ : state)
        benchmark::DoNotOptimize(MsgToHex(frame));
    state.SetBytesProcessed(int64_t(state.iterations()) * frame.Len());
}
BENCHMARK(BM_MsgToHex);

static void BM_LogPrint(benchmark::State& state) {
    EventLog log;
    const QString line = MsgToHex(BuildFrame(0x81, QByteArray(40, '\x5A')));
    for (auto _ : state) {
        log.LogPrint(line);
        // Empties the log once it exceeds 100,000 lines, so memory stays bounded however many
        // iterations run; the clearing is timed too.
        if (log.lines().size() > 100000) log.clear();
    }
}
BENCHMARK(BM_LogPrint);

BENCHMARK_MAIN();
