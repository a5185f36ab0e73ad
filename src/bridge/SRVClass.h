#pragma once

#include "bridge/BridgeContext.h"
#include "bridge/ReplyClient.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

// What the primary and secondary servers say in the log.
struct ServerTexts {
    const char* started;       // "Сервер запущен на порту "
    const char* processPrefix; // "Процесс " or "Процесс 2."
    const char* stopped;       // "Сервер остановлен"
};

// One client connection. Logs its start and end; the listener frees it.
class TSrv : public QObject, public ReplyClient {
    Q_OBJECT
public:
    TSrv(BridgeContext& ctx, QTcpSocket* socket, qint64 id, const ServerTexts& texts);
    ~TSrv() override;

    qint64 ID() const { return mID; }
    // "Процесс 3", as the connection's lines name it.
    QString name() const override;
    bool WaitForFree() const { return WaitForFree_; }
    bool isOpen() const { return !WaitForFree_; }
    // Sends the bytes and logs them with the caption (and the note after them; no caption: not
    // logged); false when the connection is gone. A client that leaves more than
    // kMaxUnsentBytes unread is not read from until it catches up, and closed if it does not.
    bool send(const char* caption, const MsgData& msg, const QString& note = {});
    // Ends the connection: closes the socket and logs "... завершен".
    void finish();
    void deliver(const MsgData& reply, const QString& note) override {
        send("to TCP:", reply, note);
    }
    void noReply(const QByteArray& field, quint64 request) override {
        Q_UNUSED(field);
        Q_UNUSED(request);
    }
    // Still waiting for replies: an idle time-out does not end it meanwhile.
    virtual bool busy() const { return false; }
    // Ends the connection when nothing was read or sent for this long (0: never).
    void setIdleTimeout(int ms);
    // How long nothing was read or sent.
    qint64 quietMs() const { return quiet_.elapsed(); }
    const QTcpSocket* socket() const { return Sock; }

Q_SIGNALS:
    void finished(TSrv* connection);

protected:
    // Bytes as one read returned them.
    virtual void onReceived(const QByteArray& bytes) = 0;
    void LogMsg(const QString& str);
    // Logs the line unless it repeats the last one of the same kind (`key`) within a second;
    // repeats are counted and said in one line. `before` goes ahead of a logged line. Returns
    // whether the line was logged.
    bool LogRepeated(const QString& key, const QString& line, const QString& before = {});

    BridgeContext& ctx_;
    QPointer<QTcpSocket> Sock;

private:
    void touched();
    void read();
    void flushRepeats();

    const ServerTexts& texts_;
    qint64 mID;
    bool WaitForFree_ = false;
    QTimer idle_;
    QElapsedTimer quiet_;
    bool paused_ = false; // the client's replies pile up unread: its requests wait
    QTimer stalled_;      // how long it may stay so
    QString repeatKey_;
    QString repeatLine_;
    int repeats_ = 0;
    QTimer repeatFlush_;
};

// A listener: accepts connections, numbers them from 1, never reuses a number, and frees
// finished ones before accepting the next, as the log shows.
class TSrvBase : public QObject {
    Q_OBJECT
public:
    TSrvBase(BridgeContext& ctx, const ServerTexts& texts);
    ~TSrvBase() override;

    // Listens on the bind address (all IPv4 addresses unless set) and port; false (and an
    // error line in the log) when the port is taken.
    bool listen(quint16 port);
    void setBindAddress(const QHostAddress& address) { bind_ = address; }
    // Asked for each new client with its address and the count of open connections: empty
    // admits it, otherwise the log line that says why it is turned away.
    using Admission = std::function<QString(const QHostAddress& peer, int openCount)>;
    void setAdmission(Admission admission) { admission_ = std::move(admission); }
    quint16 port() const { return server_.serverPort(); }
    // Why the last listen() failed, as logged; empty after a good one.
    const QString& error() const { return error_; }
    // Open connections, oldest first.
    std::vector<TSrv*> connections() const;
    // Connections admitted since the listener was made (they are numbered from 1).
    qint64 accepted() const { return mThreadId - 1; }
    // Connections from now on end after this long without a read or a send (0: never).
    void setIdleTimeout(int ms) { idleMs_ = ms; }
    // At the connection limit, a new client takes the place of the one quiet longest (for at
    // least kQuietToGiveWayMs, and waiting for no reply). False when none may give way.
    bool makeRoom();

Q_SIGNALS:
    void connectionOpened(TSrv* connection);
    void connectionFinished(TSrv* connection);

protected:
    virtual std::unique_ptr<TSrv> createConnection(QTcpSocket* socket, qint64 id) = 0;
    void LogMsg(const QString& str);

    BridgeContext& ctx_;

private:
    void accept();
    void sweep();
    void freeConnection(std::unique_ptr<TSrv>& connection);

    const ServerTexts& texts_;
    QHostAddress bind_{QHostAddress::AnyIPv4};
    Admission admission_;
    QTcpServer server_;
    QString error_;
    qint64 mThreadId = 1;
    int idleMs_ = 0;
    std::vector<std::unique_ptr<TSrv>> ClientThreadList;
};
