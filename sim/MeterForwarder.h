#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <functional>

namespace sim {

// Sends the routers' meter traffic to an external Modbus RTU-over-TCP server, one request at a
// time, and hands back each complete reply. A request without a reply in time is dropped, as a
// silent meter would be.
class MeterForwarder : public QObject {
    Q_OBJECT
public:
    MeterForwarder(QString host, quint16 port, int timeoutMs = 1000, QObject* parent = nullptr);

    void request(const QByteArray& rtu, QObject* context,
                 std::function<void(const QByteArray&)> done);

    // The length of the RTU reply that starts `bytes`, or 0 while it cannot be told yet.
    static int expectedReplyLength(QByteArrayView bytes);

private:
    struct Pending {
        QByteArray rtu;
        QPointer<QObject> context;
        std::function<void(const QByteArray&)> done;
    };
    void startNext();
    void finish(const QByteArray& reply);

    QString host_;
    quint16 port_;
    QTimer timeout_;
    QTcpSocket socket_; // after the timer, so it is destroyed first
    std::deque<Pending> queue_;
    bool busy_ = false;
    QByteArray reply_;
};

} // namespace sim
