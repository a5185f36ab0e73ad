// The workbook reader and the table load over arbitrary file contents.
#include "devices/DeviceTable.h"
#include "devices/TableWorkbook.h"
#include "devices/XlsReader.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace {
// A sheet may claim 65,536 rows with three cells in them; loading it would spend the run on
// making empty rows, which any small sheet's load covers as well.
constexpr int kLoadedRowsLimit = 512;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so a read past the file's bytes is caught.
    const QByteArray workbook(reinterpret_cast<const char*>(data), qsizetype(size));
    QString reason;
    const auto sheet = ReadFirstWorksheet(workbook, kDeviceColumnCount, &reason);
    if (!sheet) {
        if (reason.isEmpty()) __builtin_trap(); // a refusal must say why
        return 0;
    }
    if (sheet->rows > kLoadedRowsLimit) return 0;
    DeviceTable table;
    table.setRows(std::vector<DeviceRow>(3));
    QString error;
    if (!SheetToTable(table, *sheet, QStringLiteral("fuzz.xls"), &error) &&
        (error.isEmpty() || table.rowCount() != 3))
        __builtin_trap(); // a failed load must explain itself and keep the table
    return 0;
}
