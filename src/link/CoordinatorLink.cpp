#include "link/CoordinatorLink.h"

bool CoordinatorLink::SendToCoordinator(const MsgData& msg) {
    if (!state_.ComLink) {
        state_.ToCoordQueue.append(msg);
        return true;
    }
    if (!com_.isOpen()) return false;
    return com_.write(msg.Msg) == msg.Len();
}
