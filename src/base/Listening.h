#pragma once

#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

// TCP keep-alive on an accepted connection, so a peer that vanished (a SCADA that rebooted)
// frees its slot within minutes: first probe after 60 s idle, then every 10 s, 6 tries.
void KeepAlive(QTcpSocket& socket);

// When an accept fails (the process has run out of descriptors, say), Qt stops the listener
// for good. This pauses it for a second instead and tells once per shortage, with the line to
// log.
void ResumeAfterAcceptErrors(QTcpServer& server, std::function<void(const QString&)> tell);
