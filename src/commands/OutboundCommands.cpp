/*
 * Builds the frame of a coordinator command from its type and body, and writes the log line that
 * shows the same frame in hexadecimal.
 */
#include "commands/OutboundCommands.h"

#include "link/Frame.h"

MsgData BuildCommand(const OutboundCommand& command, QByteArrayView body) {
    return BuildFrame(command.type, body);
}

QString CommandLogLine(const OutboundCommand& command, const MsgData& frame) {
    return QString::fromUtf8(command.caption) + MsgToHex(frame);
}

QByteArray NetStartBody(bool autoStart) {
    return QByteArray(1, autoStart ? '\x01' : '\x00');
}
