// The per-modem figures: what they add to each bridged request, and /metrics for a large network.
#include "bridge/ReplyRouter.h"
#include "devices/DeviceTable.h"
#include "link/ModemAddress.h"
#include "monitor/MetricsText.h"
#include "monitor/ModemStats.h"

#include <benchmark/benchmark.h>

namespace {

std::vector<QByteArray> fields(int count) {
    std::vector<QByteArray> out;
    for (int i = 1; i <= count; ++i)
        out.push_back(AddressFieldFromSN(QString::number(200000000 + i)));
    return out;
}

// One request and its reply through the reply correlation, modems in turn; args: with figures,
// modems asked.
void BM_RequestReply(benchmark::State& state) {
    const std::vector<QByteArray> modems = fields(int(state.range(1)));
    ModemStats stats;
    ReplyRouter router;
    router.reset({10000, false});
    if (state.range(0)) router.setObserver(&stats);
    const std::vector<MsgData> frame{MsgData(QByteArray(24, 'x'))};
    const QByteArray reply(30, 'y');
    std::vector<ReplyRouter::Expired> expired;
    qint64 now = 0;
    size_t next = 0;
    for (auto _ : state) {
        const QByteArray& field = modems[next];
        next = (next + 1) % modems.size();
        benchmark::DoNotOptimize(router.request(field, nullptr, frame, now));
        now += 7;
        benchmark::DoNotOptimize(router.reply(field, reply, now, expired));
    }
    state.SetLabel(state.range(0) ? "with figures" : "without figures");
}
BENCHMARK(BM_RequestReply)->ArgsProduct({{0, 1}, {10, 1000}});

// /metrics for a generated network of 4,000 routers, each asked and answered.
void BM_RenderMetrics(benchmark::State& state) {
    const int routers = int(state.range(0));
    const std::vector<QByteArray> modems = fields(routers);
    ModemStats stats;
    std::vector<DeviceRow> rows;
    for (int i = 0; i < routers; ++i) {
        stats.requested(modems[size_t(i)], 24);
        stats.answered(modems[size_t(i)], 30, 40 + i % 900);
        stats.setSurvey(QString::number(200000001 + i), 100 + i % 150, 1 + i % 5);
        rows.push_back({QString::number(200000001 + i), {}, i + 1, {}, {}, 0, 0});
    }
    DeviceTable table;
    table.setRows(rows);
    const LinkCounters link;
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray body = RenderMetrics({stats, table, link, {}, {}});
        size = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["body_bytes"] = double(size);
}
BENCHMARK(BM_RenderMetrics)->Arg(4000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
