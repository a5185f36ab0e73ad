/*
 * Gathers a byte stream cut at arbitrary points into packets and runs each complete one against a
 * small download state. The unfinished packet stays in packet_ between calls of feed, so a packet
 * may span several of them. A transfer starts with Download, which sets the expected size, and
 * goes on with SendData until the image holds that many bytes. A command's outcome goes to
 * status_, which the host asks for with a later GetStatus.
 */
#include "BootLoader.h"

#include "Bytes.h"

namespace sim {

namespace {
constexpr char kAck[] = {0x00, char(0xCC)};
constexpr char kNak[] = {0x00, 0x33};
constexpr quint8 kHostAck = 0xCC;
constexpr int kMinPacket = 3;
constexpr quint32 kMaxImage = 16 * 1024 * 1024; // far beyond any modem's flash

} // namespace

BootLoader::Result BootLoader::feed(QByteArrayView bytes) {
    Result result;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 b = quint8(bytes[i]);
        // Only bytes between packets are skipped; inside one, 0x00 and 0xCC are content. The
        // length counts itself and the checksum, so a minimum of 3 gives runPacket the command
        // byte it reads unchecked.
        if (packet_.isEmpty() && (b == 0x00 || b == kHostAck || b < kMinPacket)) continue;
        packet_.append(char(b));
        if (packet_.size() < quint8(packet_[0])) continue;
        runPacket(result);
        packet_.clear();
        if (result.reset) {
            result.consumed = i + 1;
            return result;
        }
    }
    result.consumed = bytes.size();
    return result;
}

void BootLoader::runPacket(Result& result) {
    const QByteArrayView data = QByteArrayView(packet_).sliced(2);
    quint8 sum = 0;
    for (char c : data)
        sum = quint8(sum + quint8(c));
    const bool blockFault = data.size() > 1 && quint8(data[0]) == SendData && downloading_;
    const qsizetype offset = image_.size();
    // No reply and no change of state: the offset stays, so a resent block is muted again.
    if (blockFault && offset == faults_.bootMuteAt) return;
    const bool nakAt = blockFault && offset == faults_.bootNakAt && !nakedAt_;
    nakedAt_ = nakedAt_ || nakAt;
    if (sum != quint8(packet_[1]) || nak_.refuseNext(faults_) || nakAt) {
        result.reply.append(kNak, 2);
        return;
    }
    result.reply.append(kAck, 2);
    const quint8 command = quint8(data[0]);
    const QByteArrayView args = data.sliced(1);
    switch (command) {
    case Ping:
        status_ = args.isEmpty() ? Success : InvalidCmd;
        break;
    case Download:
        if (args.size() != 8) {
            status_ = InvalidCmd;
            break;
        }
        expected_ = ReadLong(args, 4);
        image_.clear();
        // Size 0 reports Success but opens no download, so a SendData after it gets InvalidCmd.
        downloading_ = expected_ > 0 && expected_ <= kMaxImage;
        status_ = expected_ <= kMaxImage ? Success : InvalidAdr;
        break;
    case GetStatus: {
        const quint8 s = faults_.bootStatus >= 0 ? quint8(faults_.bootStatus) : status_;
        result.reply.append(char(0x03));
        result.reply.append(char(s));
        result.reply.append(char(s));
        break;
    }
    case SendData: {
        if (!downloading_) {
            status_ = InvalidCmd;
            break;
        }
        if (image_.size() == faults_.bootFailAt) {
            status_ = FlashFail;
            break;
        }
        // With 100 bytes expected and 96 held, a block of 8 stores 4, sets InvalidAdr and still
        // completes the image.
        const qsizetype room = qsizetype(expected_) - image_.size();
        image_.append(args.first(std::min(room, args.size())));
        status_ = args.size() > room ? InvalidAdr : Success;
        if (image_.size() == qsizetype(expected_)) {
            downloading_ = false;
            result.imageComplete = true;
        }
        break;
    }
    case Reset:
        status_ = Success;
        result.reset = true;
        break;
    default:
        status_ = UnknownCmd;
        break;
    }
}

} // namespace sim
