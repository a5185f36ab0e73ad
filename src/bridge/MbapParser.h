#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

// A Modbus TCP request. On the wire (big-endian):
//   transaction id (2) | protocol id (2, always 0) | length (2) | unit id (1) | PDU (length - 1)
struct MbapRequest {
    quint16 transaction = 0;
    quint8 unit = 0;
    QByteArray pdu;
};

inline constexpr int kMbapHeaderSize = 7;
// The unit id and a function code at least; at most what one RTU frame of 256 bytes carries
// besides its CRC.
inline constexpr int kMbapMinLength = 2;
inline constexpr int kMbapMaxLength = 254;

// Cuts one connection's byte stream into requests. A partial request waits for the rest; a
// malformed header ends the stream for good, with the reason in the user's language.
class MbapParser {
public:
    struct Result {
        std::vector<MbapRequest> requests;
        QString error; // not empty: the stream is malformed from here on
    };

    Result feed(QByteArrayView bytes);
    bool broken() const { return broken_; }
    // Bytes held of a request that is not whole yet.
    qsizetype pending() const { return buffer_.size(); }

private:
    QByteArray buffer_;
    bool broken_ = false;
};
