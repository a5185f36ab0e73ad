#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>
#include <functional>

// Logged-in browsers: a session is a random id (the cookie) with a random token that every
// state-changing request must repeat in a header; both live only in memory. Sessions end when
// idle for kIdleMs or when the oldest gives way at kMaxSessions.
class WebSessions {
public:
    static constexpr qint64 kIdleMs = 12 * 3600 * 1000;
    static constexpr int kMaxSessions = 1000;
    using Clock = std::function<qint64()>; // ms, monotonic

    explicit WebSessions(Clock clock = {});

    struct Session {
        QString user;
        QByteArray token;
        qint64 lastUsed = 0;
    };
    // The new session's id.
    QByteArray open(const QString& user);
    // The live session of this id, its use noted; nullptr when none.
    const Session* find(const QByteArray& id);
    void close(const QByteArray& id);
    int count() const { return int(sessions_.size()); }

private:
    void expire();

    Clock clock_;
    QHash<QByteArray, Session> sessions_;
};

// Failed logins per address: at kMaxFailures within kWindowMs the address is refused until the
// oldest of them is that old.
class LoginThrottle {
public:
    static constexpr int kMaxFailures = 5;
    static constexpr qint64 kWindowMs = 15 * 60 * 1000;
    static constexpr int kMaxAddresses = 10000;
    using Clock = WebSessions::Clock;

    explicit LoginThrottle(Clock clock = {});
    bool refuses(const QHostAddress& address);
    void failed(const QHostAddress& address);
    void succeeded(const QHostAddress& address);

private:
    void forget(const QHostAddress& address, qint64 now);
    Clock clock_;
    QHash<QString, QList<qint64>> failures_;
};

// Compares two secrets in time that does not depend on where they differ.
bool SameSecret(const QByteArray& a, const QByteArray& b);
