#include "bridge/Server2.h"

namespace {
const ServerTexts kSecondaryTexts{"Сервер 2 запущен на порту ", "Процесс 2.",
                                  "Сервер 2 остановлен"};
}

TSRVThrd2::TSRVThrd2(BridgeContext& ctx, QTcpSocket* socket, qint64 id)
    : TSrv(ctx, socket, id, kSecondaryTexts), assembler_(ctx.makeAssembler()) {}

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
