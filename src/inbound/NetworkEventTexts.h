/*
 * Holds the wording for result, status, error and reason codes that the network event handlers
 * write to the log and the indicators. Each message has its own table because the same code can
 * mean different things: 0x81 is an undefined router configuration, an EEPROM failure or a restart
 * after an internal error, depending on the message. Phrases used by several confirmations are
 * named constants, so that they read alike in each table. Codes are looked up whole, even where
 * they look like single bits.
 */
#pragma once

#include "inbound/CodeTexts.h"

// Texts of the network events and confirmations, by code.
namespace event_texts {

// The outcomes 0x01, 0x02, 0x04 and 0x08 mean the same in all five confirmation tables;
// `outcomeMarker` builds row markers from just these four.
inline constexpr const char* kSyncOk = "Синхронный признак успешного выполнения";
// The first letter is the Latin A, the rest Cyrillic.
inline constexpr const char* kAsyncOk = "Aсинхронный признак успешного выполнения";
// Synchronous and asynchronous failures have separate codes, 0x04 and 0x08, so the operator can
// tell at which stage a request failed.
inline constexpr const char* kSyncFail = "Синхронный признак неуспешного выполнения";
inline constexpr const char* kAsyncFail = "Асинхронный признак неуспешного выполнения";
// This text and the next two have different codes in two tables: 0x18, 0x48 and 0x88 for data
// sending, but 0x10, 0x40 and 0x80 for configuration. The former are the latter plus 0x08.
inline constexpr const char* kLinksFull =
    "Количество текущих соединений достигло максимально доспустимого предела";
inline constexpr const char* kBufferFull = "Буфер указанного соединения полностью заполнен";
inline constexpr const char* kNotInTable = "Указанный роутер отсутствует в таблице адресов";

// The codes from 0x04 up are also listed in `deliveryFailed`, which decides whether the failure
// callback runs. A new failure code has to be added there too, or it would be shown but not
// reported.
inline const CodeTextTable kDataSendResults{
    {0x01, kSyncOk},    {0x02, kAsyncOk},    {0x04, kSyncFail},  {0x08, kAsyncFail},
    {0x18, kLinksFull}, {0x48, kBufferFull}, {0x88, kNotInTable}};
// Not interchangeable with the table above: a configuration result of 0x80 has no entry there, and
// 0x81 occurs only in this one.
inline const CodeTextTable kDeviceConfigResults{
    {0x01, kSyncOk},     {0x02, kAsyncOk},
    {0x04, kSyncFail},   {0x08, kAsyncFail},
    {0x10, kLinksFull},  {0x40, kBufferFull},
    {0x80, kNotInTable}, {0x81, "Конфигурация роутера не определена"}};
// A procedure that is already running is 0x22 here, 0x20 for the search and 0x21 for the
// collection of neighbourhood data, so the three tables cannot be merged.
inline const CodeTextTable kNetLeaveResults{{0x01, kSyncOk},
                                            {0x02, kAsyncOk},
                                            {0x04, kSyncFail},
                                            {0x08, kAsyncFail},
                                            {0x22, "Процедура исключения уже запущена"},
                                            {0x80, kNotInTable}};
// The first two letters of the text for 0x02 are the Latin A and c.
inline const CodeTextTable kSearchResults{{0x01, kSyncOk},
                                          {0x02, "Acинхронный признак успешного выполнения"},
                                          {0x04, kSyncFail},
                                          {0x08, kAsyncFail},
                                          {0x20, "Процедура поиска роутера уже запущена"}};
// Results 0x21 and 0x80 have a text but no row marker: `outcomeMarker` gives 0 for them.
inline const CodeTextTable kDeviceStateResults{{0x01, kSyncOk},
                                               {0x02, kAsyncOk},
                                               {0x04, kSyncFail},
                                               {0x08, kAsyncFail},
                                               {0x21, "Процедура сбора информации уже запущена"},
                                               {0x80, kNotInTable}};

// 0x01 and 0x08 report a formed network, 0x04 and 0x10 one still being formed; the pairs differ in
// single or automatic mode.
inline const CodeTextTable kNetStartStatuses{
    {0x01, "Сеть сформирована, процедура формирования сети выполняется однократно"},
    {0x02, "Координатор готов к формированию сети"},
    {0x04, "Процедура формирования сети запущена, установлен однократный режим"},
    {0x08, "Сеть сформирована, процедура формирования сети выполняется автоматически"},
    {0x10, "Процедура формирования сети запущена, установлен автоматический режим"}};

// The dashes of 0x81 to 0x84 are en dashes.
inline const CodeTextTable kStateErrors{
    {0x00, "ошибка в структуре принятой команды"},
    {0x01, "отсутствует синхронная реакция от радиоядра"},
    {0x02, "отсутствует асинхронная реакция от радиоядра"},
    {0x04, "ошибка сетевого статуса"},
    {0x08, "отсутствует ответ от координатора"},
    {0x10, "недопустимый серийный номер роутера"},
    {0x20, "ошибка при сборке фрагментов пакета данных"},
    {0x40, "неизвестная команда"},
    {0x41, "команда не может быть выполнена"},
    {0x80, "количество подключенных роутеров достигло допустимого предела"},
    {0x81, "ошибка инициализации аппаратной части – сбой EEPROM"},
    {0x82, "ошибка инициализации аппаратной части – нет серийного номера"},
    {0x83, "ошибка инициализации аппаратной части – нет идентификатора"},
    {0x84, "ошибка при инициализации аппаратной части – нет реакции от радиоядра"},
    {0x85, "ошибка в структуре данных параметров конфигурации"}};

// Reasons 0x01 to 0x20 also serve as router statuses of the address table.
inline const CodeTextTable kStartReasons{
    {0x00, "включение"},
    {0x01, "перезапуск при дистанционном принудительном сбросе"},
    {0x02, "перезапуск при дистанционном изменении конфигурации"},
    {0x04, "перезапуск при локальном изменении конфигурации"},
    {0x08, "перезапуск при отсутствии ответа от координатора"},
    {0x10, "перезапуск при контроле сетевой активности"},
    {0x20, "перезапуск при нажатии кнопки управления"},
    {0x40, "перезапуск при исключении из сети"},
    {0x80, "перезапуск при принудительной перезагрузке"},
    {0x81, "перезапуск при внутренней системной ошибке"},
    {0x82, "перезапуск при обновлении микропрограммного обеспечения"},
    {0xFE, "подключение к сети после перезапуска"}};

// ApplyBridgeModeConfirm tests 0x01 and 0x02 itself to set the row markers, so a change to these
// two codes must be made in both places.
inline const CodeTextTable kBridgeModeStatuses{
    {0x01, "команда выполнена успешно, режим моста включен"},
    {0x02, "команда выполнена успешно, режим моста выключен"},
    {0x04, "команда не может быть выполнена в текущий момент"},
    {0x80, "указанный роутер отсутствует в таблице адресов"}};

// The two adjacent literals of the first entry are joined into one text; the blank before the
// break separates the words.
inline const CodeTextTable kCoordRestartStatuses{
    {0x01, "координатор осуществляет процедуру перезагрузки и переходит в режим ожидания получения "
           "команды NET START"},
    {0x02, "команда не может быть принята к исполнению"}};

} // namespace event_texts
