#pragma once

#include "base/GlobalUnit.h"
#include "commands/HexFields.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <span>

// Every command to the coordinator, one row each. A builder that takes several shapes
// (DeviceCommands 1 to 15, DevConfig 14 and 15, the on/off pairs) has one row per shape.
enum class CommandId {
    ApplyConfig,
    ReadRSConfig,
    RSConfig,
    DevConfig_14, // writes the network identifier
    DevConfig_15, // writes the channel mask
    DeviceCommands_1,
    DeviceCommands_2,
    DeviceCommands_3,
    DeviceCommands_4,
    DeviceCommands_5,
    DeviceCommands_6,
    DeviceCommands_7,
    DeviceCommands_8,
    DeviceCommands_9,
    DeviceCommands_10,
    DeviceCommands_11,
    DeviceCommands_12,
    DeviceCommands_13,
    DeviceCommands_14, // reads the network identifier
    DeviceCommands_15, // reads the channel mask
    Device_Func_Status,
    DeviceIndControl_read,
    DeviceIndControl_on,
    DeviceIndControl_off,
    DeviceAlias_read,
    DeviceAlias_write,
    DeviceIntControl_read,
    DeviceIntControl_on,
    DeviceIntControl_off,
    Device_Config,
    InfoTableRec,
    InfoTableDel,
    Device_Search,
    Device_State,
    NetInfoReq,
    Net_Leave,
    NetStart_once,
    NetStart_auto,
    BridgeMode_on,
    BridgeMode_off,
    CoordRestart_keep,
    CoordRestart_clear,
};

// What a body is made of; each builder fills the members its row reads.
struct CommandInput {
    QString sn;   // the addressed modem's serial number (the coordinator's for 0x1D and 0x8D)
    QString sn2;  // the coordinator's serial number of a bridge-mode command
    QString text; // a hexadecimal text: network identifier, channel mask, modem name or MAC
    InterfaceParams rs;
    QByteArray bytes; // ready bytes: the guard pattern, the router configuration blocks
};

// The body after the request number, or nothing with `error` set when a text does not convert.
using BodyBuilder = std::optional<QByteArray> (*)(const CommandInput& input, QString* error);

enum class LogStyle { Stamped, Plain };

struct CommandDef {
    CommandId id;
    const char* builder; // the builder's name
    quint8 type;
    bool numbered; // the body begins with the request number devconfHandle
    BodyBuilder body;
    const char* caption; // written before the frame's bytes; %1 stands for input.text
    LogStyle log;
    bool StationFields::*clears; // the answer flag cleared after sending, or none
    quint8 answer;               // always type + 0x40
    TState answerState;
};

std::span<const CommandDef> CommandCatalogue();
const CommandDef& Command(CommandId id);
// DeviceCommands number 1 to 15, or nothing for any other number.
std::optional<CommandId> DeviceCommandsId(int num);

// The frame of a command: its type and body in the frame envelope.
MsgData CommandFrame(const CommandDef& def, QByteArrayView body);
// The log line of a sent frame: the caption (with the text in place of %1) and the bytes.
QString CommandLogLine(const CommandDef& def, const MsgData& frame, const QString& text = {});
