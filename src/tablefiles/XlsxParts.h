#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

struct SheetCells;

// What the XML parts of an .xlsx workbook say, each read from its bytes as unpacked. Any part
// that is not well-formed XML, or carries a DTD, is damaged.

inline const QString kXlsxDamaged = QStringLiteral("файл повреждён или обрезан");

// The relationship id of the workbook's first sheet that names one; empty when none does.
std::optional<QString> FirstSheetRelationship(std::string_view workbook);
// The target of the relationship with that id; empty when there is none.
std::optional<QString> RelationshipTarget(std::string_view relationships, const QString& id);
// The shared strings in order.
std::optional<QStringList> ReadSharedStrings(std::string_view part);
// A worksheet's cells, at most maxColumns columns kept. On failure: nothing, and the reason in
// Russian in *reason.
std::optional<SheetCells> ReadSheetPart(std::string_view part, const QStringList& strings,
                                        int maxColumns, QString* reason);
