#pragma once

#include "inbound/CodeTexts.h"

// Texts of the configuration and control answers, by code.
namespace config_texts {

inline const CodeTextTable kApplyStatuses{{0x00, "Настройки применены"},
                                          {0x01, "Настройки не применены"}};

inline const CodeTextTable kIndicatorStates{{0x01, "Включена генерация команд-индикаторов"},
                                            {0x00, "Генерация команд-индикаторов выключена"}};

inline const CodeTextTable kAliasResults{{0x00, "Изменение имени модема успешно"},
                                         {0x01, "Изменение имени модема неуспешно"}};

inline const CodeTextTable kRS485Modes{{0x01, "Включен нормальный режим работы SN = "},
                                       {0x00, "Включен режим с блокированием RS-485 SN = "}};

inline const CodeTextTable kBootloaderResults{
    {0x00, "Перевод в режим обновления программного обеспечения."},
    {0x01, "Перевод в режим обновления программного обеспечения: неудача!"}};

// Rows of the process grid after a report resets them; the text has no н before ый.
inline constexpr const char* kInactiveReset = "Неактивый";
inline constexpr const char* kInactive = "Неактивный";
inline const CodeTextTable kNetFormationStates{{0x00, "Ожидается команда формирования сети"},
                                               {0x01, "Выполняется формирование сети"}};
inline const CodeTextTable kBridgeStates{{0x01, "Включен"}};

} // namespace config_texts
