// The workbook reader and the table load over arbitrary file contents.
#include "SheetLoadCheck.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so a read past the file's bytes is caught.
    const QByteArray workbook(reinterpret_cast<const char*>(data), qsizetype(size));
    QString reason;
    DeviceTable table;
    // A sheet may claim 65,536 rows with three cells in them.
    CheckSheetLoad(table, ReadFirstWorksheet(workbook, kDeviceColumnCount, &reason), reason,
                   QStringLiteral("fuzz.xls"), 512);
    return 0;
}
