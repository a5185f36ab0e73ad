/*
 * Supplies the Russian texts with which the local modem's answers are put into words, looked up by
 * the code byte of the answer. Device types and network statuses stand alone, while the last four
 * tables are pieces of one sentence that `identifier` joins in the order design, role, antenna,
 * interface.
 */
#pragma once

#include "inbound/CodeTexts.h"

// Texts of the local modem's parameters, by code.
namespace parameter_texts {

inline const CodeTextTable kDeviceTypes{{0x00, "Координатор"}, {0x01, "Роутер"}};

// Whole codes, not bit sets: 0x03 is a state of its own, not 0x01 with 0x02.
inline const CodeTextTable kNetworkStatuses{
    {0x00, "инициализация завершена, сетевые процедуры требуют принудительного запуска"},
    {0x01, "инициализация завершена, сетевые процедуры запущены, устройство не в сети"},
    {0x02, "устройство находится в режиме поиска сети для подключения"},
    {0x03, "устройство нашло сеть и находится в режиме подключения к сети"},
    {0x07, "устройство подключено к сети и работает как роутер"},
    {0x08, "устройство работает как координатор и находится в режиме формирования сети"},
    {0x09, "устройство работает как координатор и завершило процедуру формирования сети"},
    {0x10, "устройство не имеет информации о родительском устройстве"},
    {0xFF, "сетевой статус устройства не определен"}};

// The four parts of the identifier's description; a code outside a table gives its "other" text.
inline const CodeTextTable kDesigns{
    {0x00, " ( Встраиваемый , "}, {0x01, " ( Корпусной, "}, {0x02, " ( PIM, "}};
// Opens the parenthesis as the known designs do, since the role text follows directly.
inline constexpr const char* kOtherDesign = " ( ?, ";
inline const CodeTextTable kRoles{{0x00, " координатор, "}, {0x01, " роутер, "}};
inline constexpr const char* kOtherRole = " ?, ";
inline const CodeTextTable kAntennas{{0x00, "внутренняя антенна, "}, {0x01, "внешняя антенна, "}};
inline constexpr const char* kOtherAntenna = " ?, ";
// The last piece, so its entries close the parenthesis opened by the design.
inline const CodeTextTable kInterfaces{{0x01, " Rs-232) "}, {0x02, " RS-485) "}, {0x03, " UART) "}};
inline constexpr const char* kOtherInterface = " ?, ";

} // namespace parameter_texts
