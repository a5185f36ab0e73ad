// The .xlsx reader and the table load over arbitrary file contents.
#include "SheetLoadCheck.h"
#include "tablefiles/XlsxReader.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace {
// Small enough that the fuzzer reaches the limit with compressed input.
constexpr qint64 kUnpackedLimit = qint64(4) << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer's own buffer, which ends where the input does: a QByteArray copy would carry a
    // terminating zero, and a read one past the bytes would go unseen.
    const QByteArray workbook =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString reason;
    DeviceTable table;
    // A sheet may name a cell in row 1,048,576.
    if (CheckSheetLoad(table,
                       ReadXlsxWorksheet(workbook, kDeviceColumnCount, &reason, kUnpackedLimit),
                       reason, QStringLiteral("fuzz.xlsx"), 512))
        CheckRoundTrip(table, TableFormat::Xlsx);
    return 0;
}
