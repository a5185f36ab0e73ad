// The readers of an .xlsx workbook's XML parts over arbitrary part contents.
#include "tablefiles/XlsReader.h"
#include "tablefiles/XlsxParts.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer's own buffer, which ends where the input does: a read one past it is seen.
    const std::string_view part(reinterpret_cast<const char*>(data), size);
    static const QStringList strings{QStringLiteral("a"), QStringLiteral("b")};
    constexpr int kColumns = 7;
    QString reason;
    if (const std::optional<SheetCells> sheet = ReadSheetPart(part, strings, kColumns, &reason)) {
        const SheetCell* previous = nullptr;
        for (const SheetCell& cell : sheet->cells) {
            // Cells inside the block, each once, in row-major order.
            if (cell.row >= sheet->rows || cell.column >= sheet->columns || cell.column < 0 ||
                sheet->columns > kColumns ||
                (previous &&
                 std::pair(previous->row, previous->column) >= std::pair(cell.row, cell.column)))
                __builtin_trap();
            previous = &cell;
        }
    } else if (reason.isEmpty()) {
        __builtin_trap(); // a refusal must say why
    }
    (void)ReadSharedStrings(part);
    if (const std::optional<QString> id = FirstSheetRelationship(part))
        (void)RelationshipTarget(part, *id);
    return 0;
}
