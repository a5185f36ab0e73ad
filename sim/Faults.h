#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>

namespace sim {

// Faults one node shows on demand. The same keys serve the scenario ("faults" object) and the
// command line (--fault TARGET:KEY[=VALUE]).
struct NodeFaults {
    bool silent = false;       // "silent": never answers
    int lateMs = 0;            // "late=MS": every answer comes this much later
    bool corruptCheck = false; // "corrupt-check": the check byte of every frame is wrong
    bool breakEnd = false;     // "break-end": the end marker of every frame is wrong
    bool split = false;        // "split": every frame is written in random pieces
    int nakEvery = 0;          // "nak=N": every N-th request is refused
    int nakFirst = 0;          // "nak-first=N": the first N requests are refused
    int dropPercent = 0;       // "drop=PERCENT": that share of meter replies is lost
    int latePercent = 0;       // "late-share=PERCENT:MS": that share of meter replies...
    int lateShareMs = 0;       // ...comes this much later
    int bootStatus = -1;       // "boot-status=HEX": the boot loader's GET_STATUS answer
    // The boot loader's SEND_DATA for the image offset N: "boot-mute-at=N" is never answered,
    // "boot-nak-at=N" is refused the first time, "boot-fail-at=N" fails to write (status 0x44).
    int bootMuteAt = -1;
    int bootNakAt = -1;
    int bootFailAt = -1;
};

// Sets one fault; returns false and sets `error` for an unknown key or a bad value.
bool SetFault(NodeFaults& faults, const QString& key, const QString& value, QString* error);

// Applies the frame-level faults to one outgoing frame and returns the pieces to write.
QList<QByteArray> ShapeFrame(const NodeFaults& faults, QByteArray frame, QRandomGenerator& random);

// Counts requests and tells whether the next one is to be refused.
class NakCounter {
public:
    bool refuseNext(const NodeFaults& faults) {
        ++count_;
        return count_ <= faults.nakFirst || (faults.nakEvery > 0 && count_ % faults.nakEvery == 0);
    }

private:
    int count_ = 0;
};

} // namespace sim
