#pragma once

#include "Transport.h"

#include <QTcpSocket>
#include <QTimer>

namespace sim {

// Connects to the program's secondary TCP port as the coordinator would, and connects again
// after every drop or failed attempt.
class TcpTransport : public Transport {
    Q_OBJECT
public:
    TcpTransport(QString host, quint16 port, int reconnectMs = 1000, QObject* parent = nullptr);
    ~TcpTransport() override { socket_.disconnect(this); }

    bool open(QString* error) override;
    void write(const QByteArray& bytes) override;
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

private:
    QString host_;
    quint16 port_;
    QTimer retry_;
    QTcpSocket socket_; // after the timer: it goes first, and its farewell signals find the timer
};

} // namespace sim
