// The survey history with a generated network of 4,000 routers: storing one survey (target
// under 1 s), comparing two stored ones, reading both back included (target under 200 ms), and
// the database's size per stored survey.
#include "GeneratedNetwork.h"
#include "GeneratedSurvey.h"

#include "survey/SurveyHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// Measures the survey history on generated networks: storing a survey, reading it back, comparing
// two, and building the map from one. The database benchmarks each open their own file in a
// temporary folder, while compareInMemory and buildMap work on the survey input alone, which shows
// how much of a comparison is not database work. Networks come from fixed seeds, so runs see the
// same data.
constexpr int kRouters = 4000;

// Sums the files directly in the folder, so anything the database keeps beside its main file is
// counted as well.
qint64 filesSize(const QString& dir) {
    qint64 size = 0;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files))
        size += f.size();
    return size;
}

void store(benchmark::State& state) {
    const StoredSurvey survey = GeneratedSurvey(sim::GenerateNetwork(kRouters, 7));
    QTemporaryDir dir;
    SurveyHistory history;
    history.setPath(dir.filePath(QStringLiteral("surveys.db")));
    int stored = 0;
    for (auto _ : state) {
        if (!history.store(survey)) state.SkipWithError("not stored");
        ++stored;
    }
    // An average over all the surveys stored in this run, so the fixed size of an empty database
    // is spread over them.
    state.counters["bytes_per_survey"] = double(filesSize(dir.path())) / stored;
    state.counters["records"] = double(survey.input.records.size());
}

void compare(benchmark::State& state) {
    const sim::Scenario first = sim::GenerateNetwork(kRouters, 7);
    sim::Scenario second = first;
    // A few changes: routers silent and their links weaker.
    for (qsizetype i = 0; i < second.routers.size(); i += 400) {
        // Every 400th router, from 0 to 3600, loses its neighbour list, and the router after it
        // has its link qualities halved, rounding down: 201 becomes 100. The index i + 1 stays in
        // range because the last step is 3600 of 4,000.
        second.routers[i].neighbours.clear();
        for (sim::Neighbour& n : second.routers[i + 1].neighbours)
            n.linkQuality = quint8(n.linkQuality / 2);
    }
    QTemporaryDir dir;
    SurveyHistory history;
    history.setPath(dir.filePath(QStringLiteral("surveys.db")));
    // Both surveys are stored before the loop; the loop passes just their numbers, so reading them
    // back is part of the time.
    const qint64 a = history.store(GeneratedSurvey(first)).value_or(0);
    const qint64 b = history.store(GeneratedSurvey(second)).value_or(0);
    size_t differences = 0;
    for (auto _ : state) {
        const std::optional<SurveyComparison> c = history.compare(a, b);
        if (!c) state.SkipWithError("not compared");
        differences = c ? c->differences.size() : 0;
    }
    state.counters["differences"] = double(differences);
}

// The parts of a comparison: reading one survey back, and comparing two in memory.
void load(benchmark::State& state) {
    // The survey is stored once, outside the timing, and the same one is read in every iteration.
    QTemporaryDir dir;
    SurveyHistory history;
    history.setPath(dir.filePath(QStringLiteral("surveys.db")));
    const qint64 id = history.store(GeneratedSurvey(sim::GenerateNetwork(kRouters, 7))).value_or(0);
    for (auto _ : state)
        if (!history.load(id)) state.SkipWithError("not read");
}

// Seeds 7 and 8 give two separately generated networks, unlike compare(), which alters a few
// routers of one network. The two times therefore cover different amounts of change.
void compareInMemory(benchmark::State& state) {
    const MapInput a = GeneratedSurvey(sim::GenerateNetwork(kRouters, 7)).input;
    const MapInput b = GeneratedSurvey(sim::GenerateNetwork(kRouters, 8)).input;
    for (auto _ : state)
        benchmark::DoNotOptimize(CompareSurveys(a, b));
}

void buildMap(benchmark::State& state) {
    const MapInput a = GeneratedSurvey(sim::GenerateNetwork(kRouters, 7)).input;
    for (auto _ : state)
        benchmark::DoNotOptimize(NetworkMap::Build(a));
}
} // namespace

// Wall-clock time is used here and below because waiting for the disk does not show up in CPU
// time.
BENCHMARK(store)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(compare)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(load)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(compareInMemory)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(buildMap)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
