// The workbook reader and the table load over arbitrary file contents.
#include "SheetLoadCheck.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer's own buffer, which ends where the input does: a QByteArray copy would carry a
    // terminating zero, and a read one past the bytes would go unseen.
    const QByteArray workbook =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString reason;
    DeviceTable table;
    // A sheet may claim 65,536 rows with three cells in them.
    if (CheckSheetLoad(table, ReadFirstWorksheet(workbook, kDeviceColumnCount, &reason), reason,
                       QStringLiteral("fuzz.xls"), 512))
        CheckRoundTrip(table, TableFormat::Xls);
    return 0;
}
