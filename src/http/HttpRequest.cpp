/*
 * Parses the head of an HTTP request from bytes received so far and answers questions about the
 * result. The parser keeps nothing between calls: while the head is incomplete it reports
 * NeedMore, and the caller passes the same bytes again with more behind them. Field names are
 * stored in lower case, and the questions about body, connection and upgrade rely on that. The
 * body is not read here, only its length is worked out.
 */
#include "http/HttpRequest.h"

#include <QList>

namespace {
QByteArray trimmed(QByteArrayView text) {
    return text.trimmed().toByteArray();
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty()) return false;
    // Bytes from 0x80 up fail whether char is signed or not: as negative numbers they are below
    // the space, as positive ones above 126.
    for (char c : text)
        if (c <= ' ' || c >= 127 || c == ':' || c == '"' || c == '(' || c == ')' || c == ',' ||
            c == '/' || c == '@' || c == '[' || c == ']' || c == '{' || c == '}' || c == '\\')
            return false;
    return true;
}
} // namespace

std::optional<QByteArray> HttpRequest::header(QByteArrayView name) const {
    // The comparison is exact, so a name passed with a capital letter is never found.
    for (const auto& [field, value] : headers)
        if (field == name) return value;
    return std::nullopt;
}

QByteArray HttpRequest::path() const {
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QByteArray HttpRequest::query() const {
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

bool HttpRequest::keepAlive() const {
    const QByteArray connection = header("connection").value_or(QByteArray()).toLower();
    // "close" wins over the version and over "keep-alive"; without either word HTTP/1.1 stays open
    // and HTTP/1.0 does not.
    if (connection.contains("close")) return false;
    return http11 || connection.contains("keep-alive");
}

bool HttpRequest::hasBody() const {
    if (header("transfer-encoding")) return true;
    if (!header("content-length")) return false;
    // A length that cannot be read is not taken for none.
    return bodyLength().value_or(-1) != 0;
}

std::optional<qint64> HttpRequest::bodyLength() const {
    // Nothing means the length is unknown, which differs from 0, the answer when no length field
    // was sent.
    if (header("transfer-encoding")) return std::nullopt;
    const std::optional<QByteArray> length = header("content-length");
    if (!length) return 0;
    bool ok = false;
    const qlonglong n = length->toLongLong(&ok);
    if (!ok || n < 0) return std::nullopt;
    return n;
}

bool HttpRequest::wantsWebSocket() const {
    // Connection may be a list such as "keep-alive, Upgrade", so it is searched, while Upgrade
    // must match as a whole.
    return method == "GET" &&
           header("upgrade").value_or(QByteArray()).compare("websocket", Qt::CaseInsensitive) ==
               0 &&
           header("connection").value_or(QByteArray()).toLower().contains("upgrade");
}

HttpHeadParser::Result HttpHeadParser::parse(QByteArrayView bytes) {
    Result result;
    // A request line is text: a TLS hello or other binary is told at once, not at the time-out.
    for (const char c : bytes) {
        if (c == '\n') break;
        if ((quint8(c) < 0x20 && c != '\r' && c != '\t') || quint8(c) == 0x7F) {
            result.outcome = Outcome::Bad;
            return result;
        }
    }
    qsizetype end = bytes.indexOf("\r\n\r\n");
    qsizetype blank = 4;
    // Bare line feeds may end the head too, and the earlier ending wins. For "GET / HTTP/1.1" and
    // two CRLF pairs, end is 14 and blank 4, so 18 bytes are consumed.
    if (const qsizetype bare = bytes.indexOf("\n\n"); bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        blank = 2;
    }
    if (end < 0) {
        // With 8192 bytes and no blank line, more input could not give a head within the limit.
        result.outcome = bytes.size() >= kMaxHeadBytes ? Outcome::TooLarge : Outcome::NeedMore;
        return result;
    }
    if (end + blank > kMaxHeadBytes) {
        result.outcome = Outcome::TooLarge;
        return result;
    }
    // Set ahead so that each early return below means a malformed head; only the end of the
    // function changes it to Done.
    result.outcome = Outcome::Bad;
    const QList<QByteArray> lines = bytes.first(end).toByteArray().split('\n');
    const QByteArray requestLine =
        lines.front().endsWith('\r') ? lines.front().chopped(1) : lines.front();
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/')) return result;
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") return result;
    HttpRequest& request = result.request;
    request.method = parts[0];
    request.target = parts[1];
    request.http11 = parts[2] == "HTTP/1.1";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Refuses a line with no colon (-1) or an empty name (0). A continuation line fails as
        // well, since it starts with a space or tab, which no token may hold. The CR left at the
        // line's end goes with the trimming of the value.
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon))) return result;
        request.headers.emplace_back(line.left(colon).toLower(),
                                     trimmed(QByteArrayView(line).sliced(colon + 1)));
    }
    result.outcome = Outcome::Done;
    result.consumed = end + blank;
    return result;
}
