/*
 * Folds each byte into the register's low half, then shifts out eight bits, lowest first.
 */
#include "link/ModbusCrc.h"

quint16 ModbusCrc16(QByteArrayView bytes) {
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}
