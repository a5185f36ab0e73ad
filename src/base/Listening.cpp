/*
 * Tunes accepted sockets to notice vanished peers, and keeps a listener alive through accept
 * failures.
 */
#include "base/Listening.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
constexpr int kKeepAliveIdleS = 60;
constexpr int kKeepAliveIntervalS = 10;
constexpr int kKeepAliveProbes = 6;
constexpr int kAcceptPauseMs = 1000;
} // namespace

void KeepAlive(QTcpSocket& socket) {
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket.socketDescriptor();
    // Without a descriptor there is nothing to set the options on. With the values above, a silent
    // peer is given up after about 60 + 6 * 10 = 120 s.
    if (fd < 0) return;
    for (const auto& [option, value] :
         {std::pair{TCP_KEEPIDLE, kKeepAliveIdleS}, std::pair{TCP_KEEPINTVL, kKeepAliveIntervalS},
          std::pair{TCP_KEEPCNT, kKeepAliveProbes}})
        ::setsockopt(int(fd), IPPROTO_TCP, option, &value, sizeof value);
}

void ResumeAfterAcceptErrors(QTcpServer& server, std::function<void(const QString&)> tell) {
    // Shared by both handlers below: the error handler sets it after telling, and the next
    // successful connection clears it, so a later shortage is told again.
    auto told = std::make_shared<bool>(false);
    QObject::connect(
        &server, &QTcpServer::acceptError, &server,
        [&server, tell = std::move(tell), told](QAbstractSocket::SocketError error) {
            server.pauseAccepting();
            // The server is the timer's context, so a server destroyed during the pause is not
            // touched afterwards.
            QTimer::singleShot(kAcceptPauseMs, &server, [&server] { server.resumeAccepting(); });
            // Only the message is skipped on repeated errors; the pause and the delayed resume
            // above happen every time.
            if (*told) return;
            *told = true;
            const QString why = error == QAbstractSocket::SocketResourceError
                                    ? QStringLiteral("не хватает дескрипторов файлов")
                                    : server.errorString();
            tell(QStringLiteral(" Прием подключений на порту %1 приостановлен на 1 с: ")
                     .arg(server.serverPort()) +
                 why);
        });
    QObject::connect(&server, &QTcpServer::newConnection, &server, [told] { *told = false; });
}
