#pragma once

#include "link/MsgData.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The boot loader's packets: size (counting itself and the checksum), checksum (sum of the data
// bytes modulo 256), data (command code first, parameters big-endian). No markers, no escaping.
namespace boot {
inline constexpr quint8 kPing = 0x20;
inline constexpr quint8 kDownload = 0x21;
inline constexpr quint8 kGetStatus = 0x23;
inline constexpr quint8 kSendData = 0x24;
inline constexpr quint8 kReset = 0x25;
inline constexpr quint8 kStatusSuccess = 0x40;
// The host's acknowledgement put in front of SEND_DATA and RESET once the image is announced.
inline constexpr quint8 kHostAck = 0xCC;
inline constexpr quint32 kProgramAddress = 0x00001000;
inline constexpr int kBlockSize = 20;
// The image goes to 0x00001000; the boot loader takes no more than this.
inline constexpr qint64 kMaxImageSize = 512 * 1024;
// The framed enter-bootloader request.
inline constexpr quint8 kBootloaderModeType = 0x1C;
} // namespace boot

// A one-byte command: 03 code code, with 0xCC in front of RESET while the ACK is pending.
QByteArray Command1(quint8 command_code, bool BootAckPending);
// DOWNLOAD to 0x00001000 of an image of `Size` bytes; never preceded by 0xCC.
QByteArray Command_download_(qint32 Size);
// SEND_DATA of block `curN` of the image: 20 bytes, the last block what is left.
QByteArray Command_Send_Data_(QByteArrayView BootImage, int curN, bool BootAckPending);
// Blocks of 20 bytes, the last one possibly shorter: the size divided by 20, rounded up.
int BootBlockCount(qint64 size);
// The framed request that restarts the modem into its boot loader; the pattern is its body.
MsgData BootloaderModeRequest(QByteArrayView BootPattern);
// " COMMAND_RET_..." for the status codes 0x40 to 0x45, empty for any other.
QString BootStatusText(int status);
