/*
 * Takes a coordinator's bytes from a TCP connection and feeds them to the same bridge context the
 * primary server uses. In transparent mode they go straight to the queue for TCP clients;
 * otherwise they pass through the connection's own assembler, so pieces from two connections do
 * not mix. Either way received() follows, and the listener forwards it.
 */
#include "bridge/Server2.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
const ServerTexts kSecondaryTexts{"Сервер 2 запущен на порту ", "Процесс 2.",
                                  "Сервер 2 остановлен"};

// A coordinator whose line dropped without a goodbye is found within about a minute and a
// half: probes after 60 s of silence, every 10 s, given up after 3.
void keepAlive(QTcpSocket* socket) {
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const auto fd = int(socket->socketDescriptor());
    // A socket that is already closed has no descriptor to set the probe times on.
    if (fd < 0) return;
    const int idle = 60, interval = 10, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}
} // namespace

TSRVThrd2::TSRVThrd2(BridgeContext& ctx, QTcpSocket* socket, qint64 id)
    : TSrv(ctx, socket, id, kSecondaryTexts), assembler_(ctx.makeAssembler()) {
    // Runs after the base constructor has applied its own KeepAlive(), so the times set here are
    // the ones that stay.
    keepAlive(socket);
}

void TSRVThrd2::onReceived(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    if (ctx_.link.TransparentMode)
        ctx_.link.ToTcpQueue.append(MsgData(bytes));
    else
        ctx_.coordinatorBytes(bytes, *assembler_);
    Q_EMIT received();
}

TSrvDaemon2::TSrvDaemon2(BridgeContext& ctx) : TSrvBase(ctx, kSecondaryTexts) {}

TSrvDaemon2::~TSrvDaemon2() = default;

std::unique_ptr<TSrv> TSrvDaemon2::createConnection(QTcpSocket* socket, qint64 id) {
    auto connection = std::make_unique<TSRVThrd2>(ctx_, socket, id);
    connect(connection.get(), &TSRVThrd2::received, this, &TSrvDaemon2::received);
    return connection;
}
