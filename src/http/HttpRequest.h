#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <optional>
#include <vector>

// A request as read from the wire: the request line, the header fields, and the body when the
// server takes one.
struct HttpRequest {
    QByteArray method;
    QByteArray target; // the path and query as sent
    bool http11 = true;
    std::vector<std::pair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    QHostAddress peer;
    quint64 connection = 0; // the server's number for the connection it came on

    // The first value of the field (its name in lower case), or nothing.
    std::optional<QByteArray> header(QByteArrayView name) const;
    QByteArray path() const;  // the target without its query
    QByteArray query() const; // after "?", or empty
    // The client wants the connection kept after this request.
    bool keepAlive() const;
    // A body follows the head (a length above 0, or a transfer coding).
    bool hasBody() const;
    // The length a Content-Length field gives; nothing for a transfer coding or a length that
    // cannot be read.
    std::optional<qint64> bodyLength() const;
    // A WebSocket handshake.
    bool wantsWebSocket() const;
};

// Cuts a request head from the start of the bytes received so far. Reads no further than the
// blank line that ends the head; the caller never needs to hold more than kMaxHeadBytes.
class HttpHeadParser {
public:
    static constexpr int kMaxHeadBytes = 8192;

    enum class Outcome { NeedMore, Done, Bad, TooLarge };
    struct Result {
        Outcome outcome = Outcome::NeedMore;
        HttpRequest request;    // with Done
        qsizetype consumed = 0; // bytes of the head, blank line included
    };
    static Result parse(QByteArrayView bytes);
};
