// The .xlsx reader and the table load over arbitrary file contents.
#include "devices/DeviceTable.h"
#include "devices/TableWorkbook.h"
#include "devices/XlsReader.h"
#include "devices/XlsxReader.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace {
// A sheet may name a cell in row 1,048,576; loading it would spend the run on making empty
// rows, which any small sheet's load covers as well.
constexpr int kLoadedRowsLimit = 512;
// Small enough that the fuzzer reaches the limit with compressed input.
constexpr qint64 kUnpackedLimit = qint64(4) << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so a read past the file's bytes is caught.
    const QByteArray workbook(reinterpret_cast<const char*>(data), qsizetype(size));
    QString reason;
    const auto sheet = ReadXlsxWorksheet(workbook, kDeviceColumnCount, &reason, kUnpackedLimit);
    if (!sheet) {
        if (reason.isEmpty()) __builtin_trap(); // a refusal must say why
        return 0;
    }
    if (sheet->rows > kLoadedRowsLimit) return 0;
    DeviceTable table;
    table.setRows(std::vector<DeviceRow>(3));
    QString error;
    if (!SheetToTable(table, *sheet, QStringLiteral("fuzz.xlsx"), &error) &&
        (error.isEmpty() || table.rowCount() != 3))
        __builtin_trap(); // a failed load must explain itself and keep the table
    return 0;
}
