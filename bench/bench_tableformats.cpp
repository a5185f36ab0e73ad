// Loading and saving the 10,000-row device table in each file format. Targets: the .csv load
// under 20 ms; the .xlsx load at least 10 times faster than openpyxl's read-only mode on the same
// file and within 2 times of the .xls load (bench/xlsx_vs_openpyxl.py runs both).
#include "devices/DeviceTable.h"
#include "tablefiles/CsvTable.h"
#include "tablefiles/LoadReport.h"
#include "tablefiles/TableFiles.h"
#include "tablefiles/TableWorkbook.h"
#include "tablefiles/XlsReader.h"
#include "tablefiles/XlsxReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <malloc.h>

namespace {
const QString kSource = QStringLiteral(RF_SOURCE_DIR "/tests/tablefiles/data/devices-10000.xls");

// The source table saved in every format, into RF_BENCH_KEEP when set (so a script can time
// another reader on the same files), otherwise into a temporary folder.
struct Files {
    QTemporaryDir temporary;
    QString dir;
    DeviceTable table;

    Files() {
        const char* keep = std::getenv("RF_BENCH_KEEP");
        dir = keep ? QString::fromLocal8Bit(keep) : temporary.path();
        QDir().mkpath(dir);
        LoadReport report;
        QString error;
        if (!LoadTableFile(table, kSource, &report, &error)) qFatal("%s", qPrintable(error));
        for (const char* suffix : {"xls", "xlsx", "csv"})
            if (!SaveTableFile(table, path(suffix), u';', &error)) qFatal("%s", qPrintable(error));
    }
    QString path(const char* suffix) const {
        return dir + QStringLiteral("/devices-10000.") + QLatin1String(suffix);
    }
};

Files& files() {
    static Files instance;
    return instance;
}

void load(benchmark::State& state, const char* suffix) {
    const QString path = files().path(suffix);
    DeviceTable table;
    LoadReport report;
    QString error;
    for (auto _ : state) {
        if (!LoadTableFile(table, path, &report, &error)) state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(table.rowCount());
    }
    state.counters["rows"] = table.rowCount();
}

void save(benchmark::State& state, const char* suffix) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.") + QLatin1String(suffix));
    QString error;
    for (auto _ : state)
        if (!SaveTableFile(files().table, path, u';', &error))
            state.SkipWithError(qPrintable(error));
}

// The .csv load's parts: the reader, the table model's conversion, the report.
void csvParts(benchmark::State& state) {
    QFile file(files().path("csv"));
    if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("no file");
    const QByteArray bytes = file.readAll();
    QString reason;
    const auto sheet = ReadCsvSheet(bytes, kDeviceColumnCount, &reason);
    DeviceTable table;
    SheetToTable(table, *sheet, QString(), &reason); // the rows the report checks
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(ReadCsvSheet(bytes, kDeviceColumnCount, &reason));
            break;
        case 1:
            SheetToTable(table, *sheet, QString(), &reason);
            break;
        default:
            benchmark::DoNotOptimize(CheckLoadedSheet(*sheet, table, QString()));
        }
    }
}
BENCHMARK(csvParts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The workbook readers alone, the file already in memory: the part of the load each format owns.
void read(benchmark::State& state, const char* suffix) {
    QFile file(files().path(suffix));
    if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("no file");
    const QByteArray bytes = file.readAll();
    QString reason;
    const bool xlsx = QLatin1String(suffix) == u"xlsx";
    for (auto _ : state)
        benchmark::DoNotOptimize(xlsx ? ReadXlsxWorksheet(bytes, kDeviceColumnCount, &reason)
                                      : ReadFirstWorksheet(bytes, kDeviceColumnCount, &reason));
}
BENCHMARK_CAPTURE(read, xls, "xls")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read, xlsx, "xlsx")->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(load, xls, "xls")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load, xlsx, "xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load, csv, "csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save, xls, "xls")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save, xlsx, "xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save, csv, "csv")->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    // As the program itself does (main.cpp): large short-lived buffers stay on the heap.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
