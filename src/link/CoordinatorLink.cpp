#include "link/CoordinatorLink.h"

bool CoordinatorLink::SendToCoordinator(const MsgData& msg) {
    if (!state_.ComLink) {
        state_.ToCoordQueue.append(msg);
        return true;
    }
    if (!isOpen()) return false;
    if (device().write(msg.Msg) != msg.Len()) return false;
    ++state_.counters.framesOut;
    if (remote()) return true; // written to the socket already
    // Out now, not on the next pass of the event loop: a request-and-reply exchange waits on it.
    // The second call ends the port's write sequence too, so the loop does not wake once more
    // just to hear the bytes were written.
    com_.flush();
    com_.flush();
    return true;
}
