#pragma once

#include "bridge/ReplyRouter.h"
#include "link/LinkState.h"

#include <QByteArrayView>
#include <functional>
#include <memory>

class CoordinatorLink;
class DeviceTable;
class EventLog;
class ReceiveAssembler;

// What the servers work on: the queues and flags, the log, the device table, the coordinator
// link, and where bytes from a coordinator connection go.
struct BridgeContext {
    LinkState& link;
    EventLog& log;
    DeviceTable& table;
    CoordinatorLink& coordinator;
    // Each coordinator connection's own assembler, delivering to the decoder.
    std::function<std::unique_ptr<ReceiveAssembler>()> makeAssembler;
    // Bytes from a coordinator's TCP connection, with that connection's assembler.
    std::function<void(QByteArrayView, ReceiveAssembler&)> coordinatorBytes;
    // How replies are waited for, read when the primary server starts.
    std::function<ReplyOptions()> replyOptions;
};
