#pragma once

#include "link/ComPortControl.h"
#include "link/RemoteAddress.h"
#include "link/Telnet.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QTcpSocket>
#include <QTimer>

// The coordinator's serial line at a TCP address, as a device the link reads and writes like
// its serial port: open while connected. A refused, reset or lost connection is tried again
// after a pause that doubles up to the longest, for as long as the link wants it; TCP
// keep-alive finds a connection that went silent, and with port control a query the server must
// answer finds one whose server stopped.
class RemotePort : public QIODevice {
    Q_OBJECT
public:
    struct Timing {
        int firstRetryMs = 1000;
        int longestRetryMs = 30 * 1000;
        int queryEveryMs = 10 * 1000; // port control: the server is asked how its port is set
        int queryAnswerMs = 15 * 1000;
    };

    explicit RemotePort(QObject* parent = nullptr);
    ~RemotePort() override;

    // Connects, and connects again after every loss, until stop().
    void start(const RemoteAddress& address, const ComPortControl::Line& line,
               const Timing& timing);
    void stop();
    // Port control: the remote port takes these settings (now, or once the server agrees).
    void setLine(const ComPortControl::Line& line);
    const RemoteAddress& address() const { return address_; }
    bool started() const { return started_; }
    const ComPortControl& control() const { return control_; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return incoming_.size() + QIODevice::bytesAvailable();
    }
    bool waitForReadyRead(int msecs) override;

Q_SIGNALS:
    // Connected: the line carries bytes now.
    void connected();
    // A connection ended, or an attempt failed; another follows after `retryMs`.
    void lost(const QString& why, int retryMs);
    // The server will not control its port: the line's settings are the box's own.
    void portControlRefused();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void attempt();
    void onConnected();
    void onReadable();
    void onFailed(const QString& why);
    void query();
    void send(const QByteArray& bytes);

    RemoteAddress address_;
    ComPortControl::Line line_;
    Timing timing_;
    bool started_ = false;
    int retryMs_ = 0;
    QTimer retry_;
    QTimer query_;
    QElapsedTimer heard_; // since the server last said anything
    telnet::Reader reader_;
    ComPortControl control_;
    QByteArray incoming_;
    QTcpSocket socket_;
};
