#include "link/CoordinatorLink.h"

bool CoordinatorLink::SendToCoordinator(const MsgData& msg) {
    if (!state_.ComLink) {
        state_.ToCoordQueue.append(msg);
        return true;
    }
    if (!com_.isOpen()) return false;
    if (com_.write(msg.Msg) != msg.Len()) return false;
    // Out now, not on the next pass of the event loop: a request-and-reply exchange waits on it.
    com_.flush();
    return true;
}
