#pragma once

#include "link/MsgData.h"

#include <QString>

// Commands to the coordinator: type, the log caption that precedes the frame's bytes.
struct OutboundCommand {
    quint8 type;
    const char* caption;
};

namespace commands {
inline constexpr OutboundCommand NetStart{0x8B, " NetStart:"};
} // namespace commands

// The frame of a command with its body.
MsgData BuildCommand(const OutboundCommand& command, QByteArrayView body);
// The log line of a sent command: its caption and the frame's bytes.
QString CommandLogLine(const OutboundCommand& command, const MsgData& frame);

// Network forming: once (0x00) or automatically (0x01).
QByteArray NetStartBody(bool autoStart);
