// What the web interface reads from a request: the head as the server cuts it, then the path's
// segments, the cookie, the query and a JSON body. The segments never climb, and the body
// bytes are read no further than given.
#include "http/HttpRequest.h"
#include "web/WebRequest.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // On the heap at its exact size, so a read past it is caught.
    auto* bytes = new char[size ? size : 1];
    memcpy(bytes, data, size);
    const QByteArrayView input(bytes, qsizetype(size));
    const HttpHeadParser::Result head = HttpHeadParser::parse(input);
    if (head.outcome == HttpHeadParser::Outcome::Done) {
        if (head.consumed > input.size()) __builtin_trap();
        HttpRequest request = head.request;
        request.body = input.sliced(head.consumed).toByteArray();
        if (const std::optional<QStringList> segments = PathSegments(request.path()))
            for (const QString& segment : *segments)
                if (segment == u".." || segment == u"." || segment.isEmpty() ||
                    segment.contains(u'/'))
                    __builtin_trap();
        CookieValue(request, "rfd_session");
        QueryValue(request, QStringLiteral("after"));
        JsonBody(request);
        SentAs(request, "application/json");
        request.bodyLength();
        request.wantsWebSocket();
    }
    delete[] bytes;
    return 0;
}
