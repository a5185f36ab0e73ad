// Loading and saving the device table's workbook. Target: the 10,000-row load under 300 ms.
#include "devices/DeviceTable.h"
#include "tablefiles/TableWorkbook.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// Times reading the 10,000-row workbook into a device table and writing such a table back out. The
// source path is fixed at compile time through RF_SOURCE_DIR.
const QString kLarge = QStringLiteral(RF_SOURCE_DIR "/tests/tablefiles/data/devices-10000.xls");

void loadTenThousandRows(benchmark::State& state) {
    DeviceTable table;
    QString error;
    for (auto _ : state) {
        // The table is reused, so from the second iteration on it already holds the rows of the
        // previous load.
        if (!Xls_To_cxGrid(table, kLarge, &error)) state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(table.rowCount());
    }
}
BENCHMARK(loadTenThousandRows)->Unit(benchmark::kMillisecond);

void saveTenThousandRows(benchmark::State& state) {
    DeviceTable table;
    QString error;
    // Loaded before the loop, so only saving is timed; each iteration writes to the same path.
    if (!Xls_To_cxGrid(table, kLarge, &error)) state.SkipWithError(qPrintable(error));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.xls"));
    for (auto _ : state)
        if (!SaveTableToXls(table, path, &error)) state.SkipWithError(qPrintable(error));
}
BENCHMARK(saveTenThousandRows)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
