#pragma once

#include "Transport.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace sim {

// The coordinator's line as a serial device server offers it: a raw TCP port on loopback, one
// connection at a time; a newer connection takes over, as a box does when its client went away
// without a word.
class TcpServerTransport : public Transport {
    Q_OBJECT
public:
    explicit TcpServerTransport(quint16 port, QObject* parent = nullptr);

    bool open(QString* error) override;
    void write(const QByteArray& bytes) override;
    quint16 port() const { return server_.serverPort(); }

private:
    void accept();

    quint16 wanted_;
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
};

} // namespace sim
