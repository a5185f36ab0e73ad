#pragma once

#include <QString>
#include <QStringList>

// Fixed texts of the device table: captions, the type list and the editing messages.
namespace device_texts {
inline const QString kCoordinator = QStringLiteral("Координатор");
inline const QString kSNTaken = QStringLiteral("Данный серийный номер уже задан");
inline const QString kCoordinatorTaken = QStringLiteral("Координатор уже задан");
inline const QString kBadAddress = QStringLiteral("Адрес должен быть целым числом");
inline const QString kNoTable = QStringLiteral("нет таблицы соответствия");
inline const QString kNewRowHint = QStringLiteral("добавить");

// The drop-down items of the type column, in their order.
inline const QStringList kTypes = {QStringLiteral("ОРНИК-совместимый"),
                                   QStringLiteral("ТАВЕР 1хх/3хх"), kCoordinator,
                                   QStringLiteral("ЗЕЛАН-совместимый")};

// Captions of the visible columns, tcSN to tcType.
inline const QStringList kCaptions = {QStringLiteral("Серийный номер"), QStringLiteral("MAC-адрес"),
                                      QStringLiteral("Адрес"), QStringLiteral("Имя"),
                                      QStringLiteral("Тип счетчика")};

// MAC and alias editors: "0x" and eight groups of a blank and two hex digits, or nothing.
inline const QString kMaskPattern = QStringLiteral("(0x( [0-9A-Fa-f]{2}){8})?");
inline constexpr int kSNMaxLength = 9;
} // namespace device_texts
