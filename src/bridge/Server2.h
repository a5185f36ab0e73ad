#pragma once

#include "bridge/SRVClass.h"
#include "link/ReceiveAssembler.h"

// A coordinator reached over TCP: its bytes are what the serial line would deliver.
class TSRVThrd2 : public TSrv {
    Q_OBJECT
public:
    TSRVThrd2(BridgeContext& ctx, QTcpSocket* socket, qint64 id);

Q_SIGNALS:
    void received();

protected:
    void onReceived(const QByteArray& bytes) override;

private:
    std::unique_ptr<ReceiveAssembler> assembler_;
};

// The secondary listener, for the coordinator's connection.
class TSrvDaemon2 : public TSrvBase {
    Q_OBJECT
public:
    explicit TSrvDaemon2(BridgeContext& ctx);
    ~TSrvDaemon2() override;

Q_SIGNALS:
    void received();

protected:
    std::unique_ptr<TSrv> createConnection(QTcpSocket* socket, qint64 id) override;
};
