#pragma once

#include <QTcpServer>

// A loopback port free at the moment of asking, for a process under test to listen on.
inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
