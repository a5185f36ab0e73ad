// The readings store: one poll cycle of 4,000 meters with 10 registers each written in one
// batch (target under 100 ms), and the resident memory while a million readings are stored
// (target: flat).
#include "readings/ReadingsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// Measures the readings store by writing generated poll cycles into a database in a temporary
// folder. cycle() makes the readings for one timestamp and storeCycle() adds them and flushes
// once, so a cycle is the unit of work in both benchmarks. One benchmark times single cycles, the
// other compares the process's resident memory after the first cycle and after the last.
constexpr int kMeters = 4000;
constexpr int kRegisters = 10;

std::vector<MeterReading> cycle(qint64 at) {
    std::vector<MeterReading> out;
    for (int m = 0; m < kMeters; ++m) {
        // Serial numbers run from 200000001 to 200004000. Addresses stay within 1 to 247 and
        // repeat: meter 247 gets address 1 again, so only the serial number is unique.
        MeterReading r{QStringLiteral("2%1").arg(m + 1, 8, 10, QChar(u'0')),
                       m % 247 + 1,
                       QStringLiteral("instant"),
                       at,
                       {}};
        for (int i = 0; i < kRegisters; ++i)
            r.values.push_back(
                {QStringLiteral("register_%1").arg(i), 230.0 + i + m * 0.001, QStringLiteral("V")});
        out.push_back(std::move(r));
    }
    return out;
}

// Takes the number from the VmRSS line of /proc, in kB: "VmRSS:  5120 kB" gives 5120. Returns 0
// when the file or the line is not there.
qint64 ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

void storeCycle(ReadingsStore& store, const std::vector<MeterReading>& readings) {
    for (const MeterReading& r : readings)
        store.add(r);
    // One flush after the last reading keeps the cycle a single batch; flushing inside the loop
    // would measure something else.
    store.flush();
}
} // namespace

static void BM_StoreOneCycle(benchmark::State& state) {
    QTemporaryDir dir;
    ReadingsStore store;
    store.open(dir.filePath(QStringLiteral("readings.db")), 35);
    qint64 at = 1'800'000'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        // Built with the timer paused, so only storing is timed. Each cycle is a minute later than
        // the one before, so no meter repeats a timestamp.
        const std::vector<MeterReading> readings = cycle(at += 60'000);
        state.ResumeTiming();
        storeCycle(store, readings);
    }
    state.counters["values"] = kMeters * kRegisters;
}
BENCHMARK(BM_StoreOneCycle)->Unit(benchmark::kMillisecond)->Iterations(10);

// 25 cycles of 40,000 values: a million stored; resident memory after the first and the last.
static void BM_MillionReadingsResident(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        ReadingsStore store;
        store.open(dir.filePath(QStringLiteral("readings.db")), 35);
        qint64 at = 1'800'000'000'000;
        storeCycle(store, cycle(at));
        // The baseline comes after one full cycle, so memory the store needs just to get going is
        // not mistaken for growth.
        const double first = double(ResidentKb());
        for (int c = 1; c < 25; ++c)
            storeCycle(store, cycle(at += 60'000));
        state.counters["rss_after_40k_kb"] = first;
        state.counters["rss_after_1m_kb"] = double(ResidentKb());
    }
}
BENCHMARK(BM_MillionReadingsResident)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
