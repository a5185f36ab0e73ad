#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace sim {

// What a meter on a router's serial line sees of the requests: the pieces that arrive in
// separate data frames are put together until a Modbus RTU frame is whole, that is when the
// length for its function is reached and its CRC holds. What never becomes whole is handed on
// after a silence (flush), as a line's silence ends a frame.
class RtuGatherer {
public:
    // Adds a piece; returns the frames it completed, oldest first.
    QList<QByteArray> add(QByteArrayView piece);
    // Everything gathered so far, as one frame; the gatherer is empty afterwards.
    QByteArray flush();
    bool pending() const { return !buffer_.isEmpty(); }

    // The length of the request that starts `bytes`, or 0 while it cannot be told (too few
    // bytes, or a function of no fixed layout).
    static int requestLength(QByteArrayView bytes);

private:
    QByteArray buffer_;
};

} // namespace sim
