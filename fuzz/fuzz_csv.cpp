// The CSV reader, the table load and its report over arbitrary file contents.
#include "devices/CsvTable.h"
#include "devices/DeviceTable.h"
#include "devices/LoadReport.h"
#include "devices/TableWorkbook.h"
#include "devices/XlsReader.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so a read past the file's bytes is caught.
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    QString reason;
    const auto sheet = ReadCsvSheet(file, kDeviceColumnCount, &reason);
    if (!sheet) {
        if (reason.isEmpty()) __builtin_trap(); // a refusal must say why
        return 0;
    }
    DeviceTable table;
    table.setRows(std::vector<DeviceRow>(3));
    QString error;
    if (!SheetToTable(table, *sheet, QStringLiteral("fuzz.csv"), &error)) {
        if (error.isEmpty() || table.rowCount() != 3) __builtin_trap();
        return 0;
    }
    const LoadReport report = CheckLoadedSheet(*sheet, table, QStringLiteral("fuzz.csv"));
    if (report.rowsLoaded != table.rowCount()) __builtin_trap(); // every row is counted
    return 0;
}
