#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// What the boot loader's replies have said so far. The scanner's state carries over between
// chunks, so a reply split across two reads is still recognised.
struct BootReplyState {
    quint8 BootScanState = 0;      // 0 idle, 1 after 0x00, 2 after 0x03, 3 awaiting the data byte
    bool BootReplyArrived = false; // an ACK or NAK was seen since last cleared
    bool BootReplyIsAck = false;
    quint8 BootStatus = 0; // last status code 0x40..0x45; 0 means none
};

// Walks the chunk once: 00 CC is an ACK, 00 33 a NAK, 03 s s a status packet.
void ScanBootReply(BootReplyState& state, QByteArrayView chunk);
