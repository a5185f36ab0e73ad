#pragma once

#include <QString>
#include <functional>
#include <iterator>

class QTcpServer;
class QTcpSocket;

// TCP keep-alive on an accepted connection, so a peer that vanished (a SCADA that rebooted)
// frees its slot within minutes: first probe after 60 s idle, then every 10 s, 6 tries.
void KeepAlive(QTcpSocket& socket);

// At the connection limit a new client takes the place of the connection quiet longest, once it
// has been quiet this long: idle connections cannot shut a real client out.
inline constexpr int kQuietToGiveWayMs = 5000;

// Of the connections, the one quiet longest and at least kQuietToGiveWayMs; `quietMs` says how
// long one has been, or -1 when it may not go. Null when none may.
template <typename Connections, typename QuietMs>
auto QuietestConnection(const Connections& connections, QuietMs quietMs) {
    decltype(&**std::begin(connections)) quietest = nullptr;
    qint64 longest = kQuietToGiveWayMs - 1;
    for (const auto& connection : connections)
        if (const qint64 ms = quietMs(*connection); ms > longest) {
            longest = ms;
            quietest = &*connection;
        }
    return quietest;
}

// When an accept fails (the process has run out of descriptors, say), Qt stops the listener
// for good. This pauses it for a second instead and tells once per shortage, with the line to
// log.
void ResumeAfterAcceptErrors(QTcpServer& server, std::function<void(const QString&)> tell);
