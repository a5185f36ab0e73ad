#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <deque>

// The unit of transfer between the receive path, the decoder, the queues, the servers and the
// serial port. It holds only the bytes it uses; kAMsgBufSize bounds every buffer of this kind.
inline constexpr int kAMsgBufSize = 131072;

struct MsgData {
    QByteArray Msg;
    QByteArray From;    // router data: the sender's address field, so the reply finds its client
    qint64 Client = 0;  // a client's request: the primary connection it came from
    qint64 Queued = -1; // a client's request: when it joined the queue for the coordinator (ms)
    const void* Asker = nullptr; // a client's request: its ReplyClient*, only ever compared
    quint64 Request = 0; // a client's request: which one, shared by its frames; 0 for others

    MsgData() = default;
    explicit MsgData(QByteArrayView bytes) : Msg(bytes.toByteArray()) {}
    int Len() const { return int(Msg.size()); }
};

// FIFO of records; the one event loop makes every append and take indivisible.
class MsgQueue {
public:
    void append(MsgData msg) { items_.push_back(std::move(msg)); }
    bool isEmpty() const { return items_.empty(); }
    int count() const { return int(items_.size()); }
    MsgData take() {
        MsgData front = std::move(items_.front());
        items_.pop_front();
        return front;
    }
    const MsgData& head() const { return items_.front(); }
    // Drops the records for which drop() holds; returns how many went.
    template <typename Pred> int removeIf(Pred drop) { return int(std::erase_if(items_, drop)); }
    void clear() { items_.clear(); }

private:
    std::deque<MsgData> items_;
};
