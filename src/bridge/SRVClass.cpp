/*
 * Accepts TCP clients and carries each one from admission to release. The listener wraps every
 * admitted socket in a connection made by its subclass; received bytes pass through read() to
 * onReceived(), and answers leave through send(), which also watches how much the client has left
 * unread. Time-outs, socket errors and a lost peer lead to finish(), which ends the exchange but
 * does not delete the object. The listener deletes it later, before it admits another client or
 * when it is destroyed itself, so a pointer stays usable right after finish().
 */
#include "bridge/SRVClass.h"

#include "base/EventLog.h"
#include "base/Listening.h"
#include "link/Frame.h"

namespace {
constexpr qint64 kReadBufferBytes = 64 * 1024;
// The kernel's share of a connection's unsent bytes: plenty for replies to meters, and a
// thousand clients that read nothing do not take gigabytes of kernel memory.
constexpr int kSendBufferBytes = 256 * 1024;
// Reading pauses above this amount and resumes at half of it, 512 KiB, so a client near the limit
// does not switch between the two states with every write.
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
constexpr int kStalledMs = 60000;
constexpr int kRepeatWindowMs = 1000;
} // namespace

TSrv::TSrv(BridgeContext& ctx, QTcpSocket* socket, qint64 id, const ServerTexts& texts)
    : ctx_(ctx), Sock(socket), texts_(texts), mID(id) {
    quiet_.start();
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    KeepAlive(*socket);
    idle_.setSingleShot(true);
    // A connection that still waits for replies gets another whole interval instead of being
    // closed.
    connect(&idle_, &QTimer::timeout, this, [this] {
        if (busy()) return idle_.start();
        LogMsg(name() + QStringLiteral(": нет обмена дольше %1 с, соединение закрыто")
                            .arg(idle_.interval() / 1000.0));
        finish();
    });
    // Qt reads no further from the kernel than this while the requests wait.
    socket->setReadBufferSize(kReadBufferBytes);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
    connect(socket, &QTcpSocket::readyRead, this, &TSrv::read);
    stalled_.setSingleShot(true);
    stalled_.setInterval(kStalledMs);
    connect(&stalled_, &QTimer::timeout, this, [this] {
        LogMsg(name() + QStringLiteral(": клиент не читает ответы дольше %1 с, соединение закрыто")
                            .arg(kStalledMs / 1000));
        finish();
    });
    // The explicit read() is needed because bytes that arrived during the pause already had their
    // readyRead, and Qt need not signal them again.
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (!paused_ || !Sock || Sock->bytesToWrite() > kMaxUnsentBytes / 2) return;
        paused_ = false;
        stalled_.stop();
        read();
    });
    repeatFlush_.setSingleShot(true);
    connect(&repeatFlush_, &QTimer::timeout, this, &TSrv::flushRepeats);
    // Queued, so that finish() runs from the event loop and not inside a socket call such as the
    // flush() in send(), which goes on using the socket afterwards. If both signals arrive, the
    // second finish() returns at once.
    connect(socket, &QTcpSocket::disconnected, this, &TSrv::finish, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::SocketTimeoutError)
            QMetaObject::invokeMethod(this, &TSrv::finish, Qt::QueuedConnection);
    });
}

TSrv::~TSrv() = default;

void TSrv::setIdleTimeout(int ms) {
    idle_.setInterval(ms);
    if (ms > 0)
        idle_.start();
    else
        idle_.stop();
}

// While paused, the bytes stay in the socket; once its 64 KiB buffer is full, Qt stops taking more
// from the kernel and TCP slows the client down.
void TSrv::read() {
    if (paused_ || !Sock || Sock->bytesAvailable() == 0) return;
    touched();
    onReceived(Sock->readAll());
}

// The window runs from the first line and repeats do not extend it. Five equal calls within a
// second log one line at once and count four; the flush then writes the latest text with the count
// 4. Another key flushes early.
bool TSrv::LogRepeated(const QString& key, const QString& line, const QString& before) {
    if (key == repeatKey_ && repeatFlush_.isActive()) {
        ++repeats_;
        repeatLine_ = line;
        return false;
    }
    flushRepeats();
    repeatKey_ = key;
    repeatFlush_.start(kRepeatWindowMs);
    if (!before.isEmpty()) LogMsg(before);
    LogMsg(line);
    return true;
}

void TSrv::flushRepeats() {
    repeatFlush_.stop();
    if (repeats_ > 0)
        LogMsg(repeatLine_ +
               QStringLiteral(" (и еще %1 раз за %2 с)").arg(repeats_).arg(kRepeatWindowMs / 1000));
    repeats_ = 0;
    repeatKey_.clear();
}

void TSrv::touched() {
    quiet_.start();
    if (idle_.interval() > 0 && !WaitForFree_) idle_.start();
}

QString TSrv::name() const {
    return QString::fromUtf8(texts_.processPrefix) + QString::number(mID);
}

void TSrv::LogMsg(const QString& str) {
    ctx_.log.LogPlain(str);
}

// True means the bytes were handed to the socket, not that the peer has them. The limit holds back
// further reading, not this message, which is queued whole whatever its size.
bool TSrv::send(const char* caption, const MsgData& msg, const QString& note) {
    if (WaitForFree_ || !Sock || Sock->state() != QAbstractSocket::ConnectedState) return false;
    Sock->write(msg.Msg);
    Sock->flush(); // now, not when the event loop next gets round to it
    touched();
    if (!paused_ && Sock->bytesToWrite() > kMaxUnsentBytes) {
        paused_ = true;
        stalled_.start();
    }
    // Logged once the bytes are on their way: the peer does not wait for the log.
    if (caption)
        ctx_.log.LogPlainWith([&](QString& line) {
            AppendPieces(line, {QLatin1StringView(caption), {msg.Msg, HexBlank::Before}, note});
        });
    return true;
}

// The flag is set first, so a nested or repeated call does nothing. The socket's signals are
// disconnected before abort(), which would otherwise queue another finish().
void TSrv::finish() {
    if (WaitForFree_) return;
    WaitForFree_ = true;
    idle_.stop();
    stalled_.stop();
    flushRepeats();
    LogMsg(name() + QStringLiteral(" завершен"));
    if (Sock) {
        Sock->disconnect(this);
        Sock->abort();
    }
    Q_EMIT finished(this);
}

TSrvBase::TSrvBase(BridgeContext& ctx, const ServerTexts& texts) : ctx_(ctx), texts_(texts) {
    connect(&server_, &QTcpServer::newConnection, this, &TSrvBase::accept);
    ResumeAfterAcceptErrors(server_, [this](const QString& line) { LogMsg(line); });
}

TSrvBase::~TSrvBase() {
    server_.close();
    for (auto it = ClientThreadList.rbegin(); it != ClientThreadList.rend(); ++it)
        freeConnection(*it);
    ClientThreadList.clear();
    LogMsg(QString::fromUtf8(texts_.stopped));
}

void TSrvBase::LogMsg(const QString& str) {
    ctx_.log.LogPlain(str);
}

// The logged port is the one actually bound, which matters when port 0 lets the system choose.
bool TSrvBase::listen(quint16 port) {
    if (!server_.listen(bind_, port)) {
        error_ = QStringLiteral("Не удалось запустить сервер на порту %1: %2")
                     .arg(port)
                     .arg(server_.errorString());
        LogMsg(error_);
        return false;
    }
    error_.clear();
    LogMsg(QString::fromUtf8(texts_.started) + QString::number(server_.serverPort()));
    return true;
}

std::vector<TSrv*> TSrvBase::connections() const {
    std::vector<TSrv*> open;
    for (const auto& connection : ClientThreadList)
        if (connection->isOpen()) open.push_back(connection.get());
    return open;
}

// One signal may stand for several waiting clients, hence the loop. A refused client uses up no
// number.
void TSrvBase::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        sweep();
        const QString refusal =
            admission_ ? admission_(socket->peerAddress(), int(connections().size())) : QString();
        if (!refusal.isEmpty()) {
            LogMsg(refusal);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = createConnection(socket, mThreadId++);
        TSrv* raw = connection.get();
        raw->setIdleTimeout(idleMs_);
        connect(raw, &TSrv::finished, this, &TSrvBase::connectionFinished);
        ClientThreadList.push_back(std::move(connection));
        LogMsg(QString::fromUtf8(texts_.processPrefix) + QString::number(raw->ID()) +
               QStringLiteral(" запущен. IP:") + socket->peerAddress().toString());
        Q_EMIT connectionOpened(raw);
        // The socket may have dropped or received bytes before its signals were connected, and
        // neither event would be announced again, so both are handled here.
        if (socket->state() != QAbstractSocket::ConnectedState)
            raw->finish();
        else if (socket->bytesAvailable() > 0)
            Q_EMIT socket->readyRead();
    }
}

// A busy connection reports -1, below any real quiet time. finish() takes the chosen one out of
// connections() at once, while its memory waits for sweep().
bool TSrvBase::makeRoom() {
    TSrv* quietest = QuietestConnection(connections(),
                                        [](const TSrv& c) { return c.busy() ? -1 : c.quietMs(); });
    if (!quietest) return false;
    LogMsg(quietest->name() +
           QStringLiteral(": нет обмена %1 с, соединение закрыто, чтобы принять новое подключение")
               .arg(quietest->quietMs() / 1000));
    quietest->finish();
    return true;
}

// Walks backwards: erase() returns the element after the removed one, and the decrement then lands
// on the one before it, so none is skipped.
void TSrvBase::sweep() {
    for (auto it = ClientThreadList.end(); it != ClientThreadList.begin();) {
        --it;
        if (!(*it)->WaitForFree()) continue;
        freeConnection(*it);
        it = ClientThreadList.erase(it);
    }
}

// Leaves a null pointer in the list, which the caller must erase or clear before connections()
// walks it again.
void TSrvBase::freeConnection(std::unique_ptr<TSrv>& connection) {
    connection->finish();
    LogMsg(QString::fromUtf8(texts_.processPrefix) + QString::number(connection->ID()) +
           QStringLiteral(" удален"));
    connection.reset();
}
