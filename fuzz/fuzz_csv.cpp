// The CSV reader, the table load and its report over arbitrary file contents.
#include "SheetLoadCheck.h"
#include "tablefiles/CsvTable.h"
#include "tablefiles/LoadReport.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer's own buffer, which ends where the input does: a QByteArray copy would carry a
    // terminating zero, and a read one past the bytes would go unseen.
    const QByteArray file =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString reason;
    const auto sheet = ReadCsvSheet(file, kDeviceColumnCount, &reason);
    DeviceTable table;
    // Every line of a CSV file is a row: its rows are bounded by the input.
    if (!CheckSheetLoad(table, sheet, reason, QStringLiteral("fuzz.csv"),
                        std::numeric_limits<int>::max()))
        return 0;
    const LoadReport report = CheckLoadedSheet(*sheet, table, QStringLiteral("fuzz.csv"));
    if (report.rowsLoaded != table.rowCount()) __builtin_trap(); // every row is counted
    CheckRoundTrip(table, TableFormat::Csv);
    return 0;
}
