/*
 * Builds the byte packets for the boot loader and turns its status codes into text. The plain
 * commands go through packet(), which puts size and checksum in front, while the enter-bootloader
 * request is framed by BuildFrame. Nothing is remembered between calls: the caller says whether an
 * ACK is pending.
 */
#include "firmware/BootPackets.h"

#include "link/Frame.h"

#include <algorithm>
#include <array>

namespace {
constexpr int kPacketOverhead = 2; // size and checksum

QByteArray packet(QByteArrayView data, bool ackFirst) {
    quint8 sum = 0;
    for (char c : data)
        sum = quint8(sum + quint8(c));
    QByteArray bytes;
    bytes.reserve(data.size() + kPacketOverhead + 1);
    if (ackFirst) bytes.append(char(boot::kHostAck));
    // A leading ACK counts neither in the size nor in the checksum. A full block has 1 + 20 data
    // bytes and so size 23.
    bytes.append(char(data.size() + kPacketOverhead));
    bytes.append(char(sum));
    bytes.append(data);
    return bytes;
}

void appendLong(QByteArray& bytes, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(value >> shift));
}

const std::array<const char*, 6> kStatusTexts{
    " COMMAND_RET_SUCCESS",     " COMMAND_RET_UNKNOWN_CMD", " COMMAND_RET_INVALID_CMD",
    " COMMAND_RET_INVALID_ADR", " COMMAND_RET_FLASH_FAIL",  " COMMAND_RET_CRC_FAIL"};
} // namespace

QByteArray Command1(quint8 command_code, bool BootAckPending) {
    const char data = char(command_code);
    return packet(QByteArrayView(&data, 1), BootAckPending && command_code == boot::kReset);
}

QByteArray Command_download_(qint32 Size) {
    QByteArray data(1, char(boot::kDownload));
    appendLong(data, boot::kProgramAddress);
    appendLong(data, quint32(Size));
    return packet(data, false);
}

QByteArray Command_Send_Data_(QByteArrayView BootImage, int curN, bool BootAckPending) {
    const qsizetype from = qsizetype(curN) * boot::kBlockSize;
    // Block 2 of a 45-byte image starts at 40 and takes 5 bytes. Past the end the clamp gives 0
    // and the packet carries the command code alone.
    const qsizetype n = std::clamp<qsizetype>(BootImage.size() - from, 0, boot::kBlockSize);
    QByteArray data(1, char(boot::kSendData));
    if (from >= 0 && n > 0) data.append(BootImage.sliced(from, n));
    return packet(data, BootAckPending);
}

int BootBlockCount(qint64 size) {
    // 41 bytes give (41 + 19) / 20 = 3 blocks; 0 bytes give 0.
    return int((size + boot::kBlockSize - 1) / boot::kBlockSize);
}

MsgData BootloaderModeRequest(QByteArrayView BootPattern) {
    return BuildFrame(boot::kBootloaderModeType, BootPattern);
}

QString BootStatusText(int status) {
    const int index = status - boot::kStatusSuccess;
    if (index < 0 || index >= int(kStatusTexts.size())) return {};
    return QString::fromLatin1(kStatusTexts[size_t(index)]);
}
