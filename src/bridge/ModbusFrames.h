#pragma once

#include "link/ModbusCrc.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// The exceptions a Modbus gateway answers for itself.
inline constexpr quint8 kGatewayPathUnavailable = 0x0A;
inline constexpr quint8 kGatewayTargetFailed = 0x0B;

// address | PDU | CRC, low byte first.
QByteArray RtuFrame(quint8 address, QByteArrayView pdu);
// The MBAP header with protocol id 0, then the PDU.
QByteArray MbapFrame(quint16 transaction, quint8 unit, QByteArrayView pdu);
QByteArray ExceptionPdu(quint8 function, quint8 code);
// The PDU of a meter's RTU reply, or nothing and the reason when its CRC fails or it comes
// from another address.
std::optional<QByteArray> RtuReplyPdu(QByteArrayView reply, quint8 address, QString* why);
