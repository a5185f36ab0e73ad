/*
 * Presents a TCP connection as a sequential device and re-establishes it for as long as it is
 * started. start() leads to attempt(), success runs onConnected(), and socket errors, disconnects
 * and unanswered queries all meet in onFailed(), which closes the device and arms the timer for
 * the next attempt(). Received bytes gather in incoming_, with telnet commands taken out first
 * under RFC 2217, and readData() drains it.
 */
#include "link/RemotePort.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
// A silent peer is given up after 10 s idle and three unanswered probes 5 s apart; data that
// stays unacknowledged for 25 s ends the connection too.
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 5;
constexpr int kKeepCount = 3;
// Unsigned because TCP_USER_TIMEOUT takes an unsigned int, and the setter below passes each
// constant with its own type and size.
constexpr unsigned kUnacknowledgedMs = 25 * 1000;

void KeepAlive(QTcpSocket& socket) {
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Short writes leave at once instead of waiting to be merged with later ones.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const auto fd = int(socket.socketDescriptor());
    if (fd < 0) return;
    const auto set = [fd](int level, int name, auto value) {
        ::setsockopt(fd, level, name, &value, sizeof value);
    };
    set(IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleS);
    set(IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalS);
    set(IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
    set(IPPROTO_TCP, TCP_USER_TIMEOUT, kUnacknowledgedMs);
}
QString Reason(const QTcpSocket& socket) {
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("соединение отклонено");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("сервер портов закрыл соединение");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("узел не найден");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("нет ответа");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("сеть недоступна");
    default:
        return socket.errorString();
    }
}
} // namespace

RemotePort::RemotePort(QObject* parent) : QIODevice(parent) {
    // Each failure arms one attempt, while query_ keeps repeating until it is stopped.
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &RemotePort::attempt);
    connect(&query_, &QTimer::timeout, this, &RemotePort::query);
    connect(&socket_, &QTcpSocket::connected, this, &RemotePort::onConnected);
    connect(&socket_, &QTcpSocket::readyRead, this, &RemotePort::onReadable);
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this] { onFailed(Reason(socket_)); });
    connect(&socket_, &QTcpSocket::disconnected, this,
            [this] { onFailed(QStringLiteral("сервер портов закрыл соединение")); });
}

RemotePort::~RemotePort() {
    // Destroying socket_ may still emit disconnected, and its handler must not run on a
    // half-destroyed object.
    socket_.disconnect(this);
}

void RemotePort::start(const RemoteAddress& address, const ComPortControl::Line& line,
                       const Timing& timing) {
    // A restart drops the old connection and any waiting retry before the new address is stored.
    stop();
    address_ = address;
    line_ = line;
    timing_ = timing;
    started_ = true;
    retryMs_ = timing_.firstRetryMs;
    attempt();
}

void RemotePort::stop() {
    // Cleared before the abort, which can emit disconnected at once: onFailed() would otherwise
    // schedule a retry.
    started_ = false;
    retry_.stop();
    query_.stop();
    socket_.abort();
    incoming_.clear();
    if (isOpen()) QIODevice::close();
}

void RemotePort::setLine(const ComPortControl::Line& line) {
    // Kept even while closed, because onConnected() hands the stored line to the next connection.
    line_ = line;
    if (address_.kind == RemoteAddress::Kind::Rfc2217 && isOpen()) send(control_.setLine(line));
}

void RemotePort::attempt() {
    if (!started_) return;
    socket_.abort();
    // The name is looked up without holding up the event loop.
    socket_.connectToHost(address_.host, address_.port);
}

void RemotePort::onConnected() {
    KeepAlive(socket_);
    retryMs_ = timing_.firstRetryMs;
    // A connection can break in the middle of a telnet command; neither that state nor unread
    // bytes may reach the next one.
    reader_ = {};
    incoming_.clear();
    // Unbuffered, so incoming_ is the only store of unread bytes. The device opens before
    // connected() is emitted, so a receiver can write straight away.
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (address_.kind == RemoteAddress::Kind::Rfc2217) {
        send(control_.start(line_));
        // Counting from the connect lets a server that never says anything time out as well.
        heard_.start();
        query_.start(timing_.queryEveryMs);
    }
    Q_EMIT connected();
}

void RemotePort::onFailed(const QString& why) {
    if (!started_ || retry_.isActive()) return; // an error and the disconnect that follows
    // With the default timing the pauses run 1, 2, 4, 8, 16 and then 30 s, until a successful
    // connect starts them over.
    const int pause = retryMs_;
    retryMs_ = std::min(retryMs_ * 2, timing_.longestRetryMs);
    // Armed before the abort below, so a disconnect emitted by it finds the timer active and
    // returns at the guard.
    retry_.start(pause);
    query_.stop();
    if (isOpen()) QIODevice::close();
    socket_.abort();
    // Emitted last, when the state is settled, so that a receiver may call stop() or start() from
    // its handler.
    Q_EMIT lost(why, pause);
}

void RemotePort::onReadable() {
    const QByteArray bytes = socket_.readAll();
    if (bytes.isEmpty()) return;
    const qsizetype before = incoming_.size();
    if (address_.kind == RemoteAddress::Kind::Raw) {
        incoming_.append(bytes);
    } else {
        heard_.start();
        std::vector<telnet::Event> events;
        reader_.feed(bytes, incoming_, events);
        QByteArray answers;
        // Compared before and after the events, so the refusal is signalled when it happens and
        // not again for each later read.
        const bool refusedBefore = control_.refusedPortControl();
        for (const telnet::Event& event : events)
            answers += control_.answer(event);
        if (!answers.isEmpty()) send(answers);
        if (control_.refusedPortControl() && !refusedBefore) Q_EMIT portControlRefused();
    }
    // A read that held nothing but telnet commands adds no data and wakes no reader.
    if (incoming_.size() > before) Q_EMIT readyRead();
}

void RemotePort::query() {
    // A server that refused port control answers no query; keep-alive watches it alone. One
    // that went quiet before it agreed is as silent as one that stopped after.
    if (control_.refusedPortControl()) return;
    // Any received byte restarts heard_, not just an answer. With the defaults, a server silent
    // from the start passes the check at 10 s and fails the one at 20 s.
    if (heard_.elapsed() > timing_.queryAnswerMs)
        return onFailed(QStringLiteral("сервер портов не отвечает"));
    if (!control_.controlsPort()) return;
    // Baud rate 0 asks the server what its port's rate is; it must answer.
    const char ask[4] = {};
    send(telnet::Subnegotiation(telnet::kComPort, QByteArray(1, char(1)) + QByteArray(ask, 4)));
}

void RemotePort::send(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    socket_.write(bytes);
    // Starts sending now rather than when control returns to the event loop.
    socket_.flush();
}

bool RemotePort::waitForReadyRead(int msecs) {
    if (!incoming_.isEmpty()) return true;
    if (!isOpen()) return false;
    // The wait runs onReadable(), which fills incoming_; the result looks there because the socket
    // may have brought only telnet commands.
    socket_.waitForReadyRead(msecs);
    return !incoming_.isEmpty();
}

qint64 RemotePort::readData(char* data, qint64 maxSize) {
    const qint64 n = std::min<qint64>(maxSize, incoming_.size());
    memcpy(data, incoming_.constData(), size_t(n));
    incoming_.remove(0, n);
    return n;
}

qint64 RemotePort::writeData(const char* data, qint64 size) {
    if (socket_.state() != QAbstractSocket::ConnectedState) return -1;
    const QByteArrayView bytes(data, size);
    send(address_.kind == RemoteAddress::Kind::Raw ? bytes.toByteArray() : telnet::Escaped(bytes));
    // Counts the caller's bytes, not those sent: an IAC goes out as two but counts as one.
    return size;
}
