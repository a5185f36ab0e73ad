#pragma once

#include <QByteArrayView>

// CRC-16 of Modbus RTU (polynomial 0xA001 reflected, start 0xFFFF); sent low byte first.
quint16 ModbusCrc16(QByteArrayView bytes);
