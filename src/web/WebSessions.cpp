/*
 * Keeps login sessions and counts of failed logins in memory, both timed by a millisecond clock
 * that a caller may replace. Stale entries are dropped as the tables are used, not by a timer. Ids
 * and tokens come from libsodium's random generator.
 */
#include "web/WebSessions.h"

#include <QElapsedTimer>
#include <sodium.h>

namespace {
WebSessions::Clock monotonic() {
    return [] {
        // The static is shared by every clock made here, so their readings are comparable.
        static QElapsedTimer clock = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        return clock.elapsed();
    };
}

QByteArray randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    // May be called repeatedly; only a negative result means failure.
    if (sodium_init() < 0) qFatal("libsodium did not start");
    randombytes_buf(raw.data(), size_t(raw.size()));
    return raw.toHex();
}
} // namespace

bool SameSecret(const QByteArray& a, const QByteArray& b) {
    // Sizes are compared first because sodium_memcmp reads the same count from both buffers.
    return a.size() == b.size() &&
           sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

WebSessions::WebSessions(Clock clock) : clock_(clock ? std::move(clock) : monotonic()) {}

QByteArray WebSessions::open(const QString& user) {
    expire();
    if (sessions_.size() >= kMaxSessions) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->lastUsed < oldest->lastUsed) oldest = it;
        sessions_.erase(oldest);
    }
    const QByteArray id = randomHex(32);
    sessions_.insert(id, {user, randomHex(32), clock_()});
    return id;
}

const WebSessions::Session* WebSessions::find(const QByteArray& id) {
    // The returned pointer leads into the hash: use it before the next open, close or find.
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return nullptr;
    const qint64 now = clock_();
    if (now - found->lastUsed > kIdleMs) {
        sessions_.erase(found);
        return nullptr;
    }
    found->lastUsed = now;
    return &*found;
}

void WebSessions::close(const QByteArray& id) {
    sessions_.remove(id);
}

void WebSessions::expire() {
    const qint64 now = clock_();
    sessions_.removeIf([now](const auto& it) { return now - it.value().lastUsed > kIdleMs; });
}

LoginThrottle::LoginThrottle(Clock clock) : clock_(clock ? std::move(clock) : monotonic()) {}

void LoginThrottle::forget(const QHostAddress& address, qint64 now) {
    const auto found = failures_.find(address.toString());
    if (found == failures_.end()) return;
    // A failure at time t counts until t + 900000 ms, then goes.
    found->removeIf([now](qint64 at) { return now - at >= kWindowMs; });
    if (found->isEmpty()) failures_.erase(found);
}

bool LoginThrottle::refuses(const QHostAddress& address) {
    forget(address, clock_());
    return failures_.value(address.toString()).size() >= kMaxFailures;
}

void LoginThrottle::failed(const QHostAddress& address) {
    const qint64 now = clock_();
    if (failures_.size() >= kMaxAddresses) {
        // back() is the newest failure. It exists because no empty list is kept: failed() appends
        // and forget() erases emptied ones.
        failures_.removeIf([now](const auto& it) { return now - it.value().back() >= kWindowMs; });
        if (failures_.size() >= kMaxAddresses) failures_.clear();
    }
    failures_[address.toString()].append(now);
}

void LoginThrottle::succeeded(const QHostAddress& address) {
    failures_.remove(address.toString());
}
