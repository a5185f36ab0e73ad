/*
 * Describes the modem commands in one constant table and builds their frames and log lines from
 * it. A row ties a command id to its type byte, the function that makes its body, its caption, and
 * the flag and state that belong to its answer. The body functions share one signature, so the
 * table can hold plain function pointers and a command with new content needs only a row and
 * perhaps a function. Command() finds the row, CommandFrame() joins its type with a finished body,
 * and CommandLogLine() words the result.
 */
#include "commands/CommandCatalogue.h"

#include "link/Frame.h"
#include "link/ModemAddress.h"

#include <array>

namespace {
using Id = CommandId;
using S = TState;
using F = StationFields;
constexpr auto Stamped = LogStyle::Stamped;
constexpr auto Plain = LogStyle::Plain;

using Body = std::optional<QByteArray>;

// Returns an empty array inside the optional, not an empty optional: the command is valid and
// simply carries nothing. Several types use this to tell reading from writing; 0x02 with no body
// reads the interface settings, and with an interface block it writes them.
Body none(const CommandInput&, QString*) {
    return QByteArray();
}
// The value is a template argument because the shared signature has no room for it. byte<0x00> is
// a body of one zero byte, not an empty one: with type 0x1A, no body reads the indicator state,
// 0x01 switches it on and 0x00 switches it off.
template <quint8 Byte> Body byte(const CommandInput&, QString*) {
    return QByteArray(1, char(Byte));
}
Body sn(const CommandInput& in, QString*) {
    return AddressFieldFromSN(in.sn);
}
// The byte goes after the address field. With type 0x1D the field alone reads the mode, while a
// following 0x01 or 0x00 sets it.
template <quint8 Byte> Body snAnd(const CommandInput& in, QString*) {
    return AddressFieldFromSN(in.sn) + char(Byte);
}
// The bytes go out as the caller laid them out.
Body ready(const CommandInput& in, QString*) {
    return in.bytes;
}
Body sn9AndReady(const CommandInput& in, QString*) {
    return AddressFieldFromSN(in.sn) + in.bytes;
}
Body interfaceBlock(const CommandInput& in, QString*) {
    return InterfaceBlock(in.rs);
}
// This builder, channelMask, modemName and mac are the ones that work from typed text. They pass
// the error pointer on to the converter and return its result unchanged, so a message about bad
// text comes from there.
Body panId(const CommandInput& in, QString* error) {
    return PanIdBytes(in.text, error);
}
Body channelMask(const CommandInput& in, QString* error) {
    return ChannelMaskBytes(in.text, error);
}
Body modemName(const CommandInput& in, QString* error) {
    return ModemNameBytes(in.text, error);
}
Body mac(const CommandInput& in, QString* error) {
    return MacBytes(in.text, error);
}
// Bridge mode names the coordinator first; switching off names it twice.
Body bridgeOn(const CommandInput& in, QString*) {
    // The order matters: sn2 holds the coordinator and sn the other device, and exchanging them
    // would name the wrong one first.
    return AddressFieldFromSN(in.sn2) + AddressFieldFromSN(in.sn);
}
Body bridgeOff(const CommandInput& in, QString*) {
    // Only sn2 is read here, so sn may be left unset when the bridge is switched off.
    return AddressFieldFromSN(in.sn2) + AddressFieldFromSN(in.sn2);
}

// A typed null for commands that have no answer flag in StationFields. WaitForAnswer() reads
// through the flag it is given, so the flag of such a row must not be passed to it.
constexpr bool F::*noFlag = nullptr;

// clang-format off
const std::array<CommandDef, 42> kCommands{{
    {Id::ApplyConfig, "ApplyConfig", 0x01, false, none,
     " Безусловное применение параметров конфигурации:", Stamped, &F::ans_APPLY_CONFIG, 0x41, S::cAPPLY_CONFIG_ANS},
    {Id::ReadRSConfig, "ReadRSConfig", 0x02, false, none,
     " Считывание параметров интерфейса RS-485/RS-232:", Stamped, &F::ans_RS_CONFIG, 0x42, S::cRS_CONFIG_ANS},
    {Id::RSConfig, "RSConfig", 0x02, false, interfaceBlock,
     "Запись параметров интерфейса RS-485/RS-232:", Stamped, &F::ans_RS_CONFIG, 0x42, S::cRS_CONFIG_ANS},
    {Id::DevConfig_14, "DevConfig", 0x03, false, panId,
     " Запись идентификатора сети", Stamped, &F::ans, 0x43, S::cPAN_ID_ANS},
    {Id::DevConfig_15, "DevConfig", 0x04, false, channelMask,
     " Запись списка частотных каналов, доступных для работы ", Stamped, &F::ans, 0x44, S::cCHANNEL_LIST_ANS},
    {Id::DeviceCommands_1, "DeviceCommands", 0x08, false, none,
     " Запрос типа устройства : ", Stamped, &F::ans, 0x48, S::cDEVICE_LOGICAL_TYPE_ANS},
    {Id::DeviceCommands_2, "DeviceCommands", 0x09, false, none,
     " Запрос MAC-адреса : ", Stamped, &F::ans, 0x49, S::cDEVICE_IEEE_ADDRESS_ANS},
    {Id::DeviceCommands_3, "DeviceCommands", 0x0A, false, none,
     " Запрос серийного номера: ", Stamped, &F::ans, 0x4A, S::cDEVICE_SN_ANS},
    {Id::DeviceCommands_4, "DeviceCommands", 0x0F, false, none,
     " Запрос версии ПО: ", Stamped, &F::ans, 0x4F, S::cDEVICE_FIRMWARE_ANS},
    {Id::DeviceCommands_5, "DeviceCommands", 0x10, false, none,
     " Запрос ID устройства  : ", Stamped, &F::ans, 0x50, S::cDEVICE_ID_ANS},
    {Id::DeviceCommands_6, "DeviceCommands", 0x11, false, none,
     " Запрос номера частотного канала : ", Stamped, &F::ans, 0x51, S::cDEVICE_FREQ_CHANNEL_ANS},
    {Id::DeviceCommands_7, "DeviceCommands", 0x12, false, none,
     " Запрос сетевого адреса : ", Stamped, &F::ans, 0x52, S::cDEVICE_O_NETWORK_ADDRESS_ANS},
    {Id::DeviceCommands_8, "DeviceCommands", 0x13, false, none,
     " Запрос сетевого адреса родительского устройства : ", Stamped, &F::ans, 0x53, S::cDEVICE_P_NETWORK_ADDRESS_ANS},
    {Id::DeviceCommands_9, "DeviceCommands", 0x14, false, none,
     " Запрос расширенного идентификатора : ", Stamped, &F::ans, 0x54, S::cDEVICE_E_PAN_ID_ANS},
    {Id::DeviceCommands_10, "DeviceCommands", 0x15, false, none,
     " Запрос MAC-адреса родительского устройства: ", Stamped, &F::ans, 0x55, S::cDEVICE_P_MAC_ADDRESS_ANS},
    {Id::DeviceCommands_11, "DeviceCommands", 0x16, false, none,
     " Запрос сетевого статуса устройства: ", Stamped, &F::ans, 0x56, S::cDEVICE_NETWORK_STATUS_ANS},
    {Id::DeviceCommands_12, "DeviceCommands", 0x17, false, none,
     " Запрос количества устройств в пределах видимости : ", Stamped, &F::ans, 0x57, S::cDEVICE_N_NUMBER_ANS},
    {Id::DeviceCommands_13, "DeviceCommands", 0x18, false, none,
     " Запрос списка идентификаторов сетей запрещенных к подключению: ", Stamped, &F::ans, 0x58, S::cDEVICE_B_LIST_ANS},
    {Id::DeviceCommands_14, "DeviceCommands", 0x03, false, none,
     " Считывание идентификатора сети: ", Stamped, &F::ans, 0x43, S::cPAN_ID_ANS},
    {Id::DeviceCommands_15, "DeviceCommands", 0x04, false, none,
     " Считывание списка частотных каналов, доступных для работы: ", Stamped, &F::ans, 0x44, S::cCHANNEL_LIST_ANS},
    {Id::Device_Func_Status, "Device_Func_Status", 0x19, false, ready,
     " Device Func Status : ", Stamped, &F::ans_DEVICE_FUNC_STATUS, 0x59, S::cDEVICE_FUNC_STATUS_ANS},
    {Id::DeviceIndControl_read, "DeviceIndControl_read", 0x1A, false, none,
     " Считывание текущего состояния режима генерации :", Stamped, &F::ans_DEVICE_IND_CONTROL, 0x5A, S::cDEVICE_IND_CONTROL_ANS},
    {Id::DeviceIndControl_on, "DeviceIndControl_on", 0x1A, false, byte<0x01>,
     " Включение генерации команд-индикаторов : ", Stamped, &F::ans_DEVICE_IND_CONTROL, 0x5A, S::cDEVICE_IND_CONTROL_ANS},
    {Id::DeviceIndControl_off, "DeviceIndControl_off", 0x1A, false, byte<0x00>,
     " Выключение генерации команд-индикаторов : ", Stamped, &F::ans_DEVICE_IND_CONTROL, 0x5A, S::cDEVICE_IND_CONTROL_ANS},
    {Id::DeviceAlias_read, "DeviceAlias_read", 0x1B, false, none,
     " Считывание имени модема :", Stamped, &F::ans_DEVICE_ALIAS, 0x5B, S::cDEVICE_ALIAS_ANS},
    {Id::DeviceAlias_write, "DeviceAlias_write", 0x1B, false, modemName,
     " Запись имени модема :", Stamped, &F::ans_DEVICE_ALIAS, 0x5B, S::cDEVICE_ALIAS_ANS},
    {Id::DeviceIntControl_read, "DeviceIntControl_read", 0x1D, false, sn,
     " Считывание текущего состояния режима работы :", Stamped, &F::ans_DEVICE_INT_CONTROL, 0x5D, S::cDEVICE_INT_CONTROL_ANS},
    {Id::DeviceIntControl_on, "DeviceIntControl_on", 0x1D, false, snAnd<0x01>,
     " Включение нормального режима работы: ", Stamped, &F::ans_DEVICE_INT_CONTROL, 0x5D, S::cDEVICE_INT_CONTROL_ANS},
    {Id::DeviceIntControl_off, "DeviceIntControl_off", 0x1D, false, snAnd<0x00>,
     " Выключение режима с блокированием интерфейса RS-485 : ", Stamped, &F::ans_DEVICE_INT_CONTROL, 0x5D, S::cDEVICE_INT_CONTROL_ANS},
    {Id::Device_Config, "Device_Config", 0x84, true, sn9AndReady,
     "Device Config:", Plain, noFlag, 0xC4, S::cDEVICE_CONFIG_CONFIRM},
    {Id::InfoTableRec, "InfoTableRec", 0x85, false, none,
     " Считывание информации о роутерах, присутствующих в сети:", Stamped, &F::ans_INFO_TABLE, 0xC5, S::cINFO_TABLE_ANS},
    {Id::InfoTableDel, "InfoTableDel", 0x85, false, byte<0x01>,
     " Команда удаления таблицы адресов :", Stamped, &F::ans_INFO_TABLE, 0xC5, S::cINFO_TABLE_ANS},
    {Id::Device_Search, "Device_Search", 0x86, true, mac,
     " DeviceSearch: MAC=%1 ", Stamped, noFlag, 0xC6, S::cDEVICE_SEARCH_CONFIRM},
    {Id::Device_State, "Device_State", 0x88, true, sn,
     " Device State:", Stamped, noFlag, 0xC8, S::cDEVICE_STATE_CONFIRM},
    {Id::NetInfoReq, "NetInfoReq", 0x89, false, none,
     " NetInfoReq:", Stamped, noFlag, 0xC9, S::cNET_INFO_ANS},
    {Id::Net_Leave, "Net_Leave", 0x8A, true, sn,
     " NetLeave:", Stamped, noFlag, 0xCA, S::cNET_LEAVE_CONFIRM},
    {Id::NetStart_once, "NetStart", 0x8B, false, byte<0x00>,
     " NetStart:", Stamped, noFlag, 0xCB, S::cNET_START_CONFIRM},
    {Id::NetStart_auto, "NetStart", 0x8B, false, byte<0x01>,
     " NetStart:", Stamped, noFlag, 0xCB, S::cNET_START_CONFIRM},
    {Id::BridgeMode_on, "BridgeMode", 0x8C, false, bridgeOn,
     " Включение режима моста:", Stamped, noFlag, 0xCC, S::cBRIDGE_MODE_CONFIRM},
    {Id::BridgeMode_off, "BridgeMode", 0x8C, false, bridgeOff,
     " Выключение режима моста:", Stamped, noFlag, 0xCC, S::cBRIDGE_MODE_CONFIRM},
    // The "c" of "(c очисткой" is the Latin letter, as the modem's users know the line.
    {Id::CoordRestart_keep, "CoordRestart", 0x8D, false, snAnd<0x01>,
     " Безусловная перезагрузка координатора сети (без очистки текущего сетевого состояния) : ", Stamped, noFlag, 0xCD, S::cCOORD_RESTART_CONFIRM},
    {Id::CoordRestart_clear, "CoordRestart", 0x8D, false, snAnd<0x02>,
     " Безусловная перезагрузка координатора сети (c очисткой текущего сетевого состояния) : ", Stamped, noFlag, 0xCD, S::cCOORD_RESTART_CONFIRM},
}};
// clang-format on
} // namespace

// The view points at static storage and stays valid while the program runs. Rows can share a type
// byte, as reading and writing the modem name do with 0x1B, so the id identifies a row and the
// type does not. In each row the type byte beside the answer state is the request type plus 0x40,
// for example 0x5B for 0x1B. A new row also needs the array size raised.
std::span<const CommandDef> CommandCatalogue() {
    return kCommands;
}

// Uses the id as an index without searching, so a row put in the wrong place would shift every
// command after it.
const CommandDef& Command(CommandId id) {
    // Rows are in the order of the enumeration.
    const CommandDef& def = kCommands[size_t(id)];
    // Checks the order in debug builds; with Qt's assertions switched off, a misplaced row would
    // go unnoticed and another command would be sent.
    Q_ASSERT(def.id == id);
    return def;
}

// Maps 1 to DeviceCommands_1 and 15 to DeviceCommands_15; 0 and 16 give no command. The sum is
// right only while these fifteen ids stand next to each other in the enumeration. The number is
// not the type byte: 14 leads to type 0x03 with an empty body, which reads the network identifier.
std::optional<CommandId> DeviceCommandsId(int num) {
    if (num < 1 || num > 15) return std::nullopt;
    return CommandId(int(CommandId::DeviceCommands_1) + num - 1);
}

// The body must already be unwrapped from its optional, so a failed conversion has to be dealt
// with before this call. An empty body is fine.
MsgData CommandFrame(const CommandDef& def, QByteArrayView body) {
    return BuildFrame(def.type, body);
}

QString CommandLogLine(const CommandDef& def, const MsgData& frame, const QString& text) {
    QString caption = QString::fromUtf8(def.caption);
    // Only the Device_Search caption has a place for the text. The test keeps arg() away from the
    // others, where Qt would warn about a missing placeholder; for them the text is ignored.
    if (caption.contains(QLatin1String("%1"))) caption = caption.arg(text);
    return caption + MsgToHex(frame);
}
