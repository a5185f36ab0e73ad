// The neighbourhood survey of a simulated network of 200 routers that answer at once, over a
// real pseudo-terminal, the simulator in the same process. Target: at most 5 ms per node (the
// fixed 10 ms polling alone would need at least 20 ms per node).
#include "SurveyFixture.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {
void survey(benchmark::State& state) {
    const int routers = int(state.range(0));
    SurveyFixture fx;
    if (!fx.start(sim::GenerateNetwork(routers, 7), 0)) {
        state.SkipWithError("the link did not start");
        return;
    }
    fx.station->setTimeScale(1.0); // the full waits, ended early by the answers
    fx.station->decoder().context().logLines = true;
    fx.prompts.yes = true;
    int nodes = 0;
    for (auto _ : state) {
        fx.station->log().clear();
        fx.survey->bAllNetInfoReqClick();
        if (!fx.survey->lastAllCollected()) state.SkipWithError("a node was not collected");
        nodes += routers + 1;
    }
    // Seconds per node, shown with its prefix (ms, us).
    state.counters["per_node"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsRate |
                                                                       benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(survey)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
