/*
 * Keeps one MQTT connection going through libmosquitto from the Qt event loop. An attempt leads
 * from open() through the name lookup and connectTo() to a worker thread; connectReturned() polls
 * for that thread's result and then puts the socket under notifiers. From then on notifiers and
 * the misc timer call the library, its callbacks set flags and emit signals, and afterLoop() acts
 * on what they left. Failures end in fail(), which tears the attempt down and schedules the next
 * one, while close() ends the cycle for good.
 */
#include "mqtt/MqttClient.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mosquitto.h>
#include <mutex>
#include <thread>

namespace {
constexpr int kMiscPeriodMs = 1000;
constexpr int kAttemptMs = 10000; // a connection not up by then is given up and tried again
// The longest wait of one loop call in close(), and so how often its deadline is looked at.
constexpr int kCloseStepMs = 20;
constexpr int kConnectPollMs = 10;

// The broker's answers to CONNECT (MQTT 3.1.1), in the user's language.
QString refusalText(int rc) {
    switch (rc) {
    case 1:
        return QStringLiteral("версия протокола не поддерживается");
    case 2:
        return QStringLiteral("идентификатор клиента отклонен");
    case 3:
        return QStringLiteral("брокер недоступен");
    case 4:
        return QStringLiteral("неверное имя пользователя или пароль");
    case 5:
        return QStringLiteral("нет прав на подключение");
    default:
        return QStringLiteral("код %1").arg(rc);
    }
}

// `error`: the errno of the thread that made the call that returned rc.
QString errorText(int rc, int error = errno) {
    // MOSQ_ERR_ERRNO says only that a system call failed; the cause is in errno. The default
    // argument is evaluated at the call, before anything in here can overwrite it.
    if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(error));
    return QString::fromUtf8(mosquitto_strerror(rc));
}
} // namespace

MqttClient::MqttClient(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // The library must be initialised before its other functions are used, and once for the
    // process however many clients there are.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mosquitto_lib_init(); });
    misc_.setInterval(kMiscPeriodMs);
    connect(&misc_, &QTimer::timeout, this, [this] {
        if (mosq_) afterLoop(mosquitto_loop_misc(mosq_));
    });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttClient::open);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("брокер не ответил на подключение")); });
    connectPoll_.setInterval(kConnectPollMs);
    connect(&connectPoll_, &QTimer::timeout, this, &MqttClient::connectReturned);
}

// The library's connect looks the name up itself, blocking; with TLS the name must stay for the
// certificate check, so the connect runs on a thread of its own. The client touches the library
// object again only once it returned; one given up meanwhile is freed by the thread.
namespace {
std::atomic<int> connectThreads{0};
} // namespace

// Blocks the caller in steps of 10 ms: with waitMs 100 it sleeps at most ten times. The count is
// read once more at the end, so a thread that finished during the last sleep is still noticed.
bool MqttClient::waitForConnectThreads(int waitMs) {
    for (int waited = 0; connectThreads.load() > 0 && waited < waitMs; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return connectThreads.load() == 0;
}

// Held by both the client and the connecting thread, so it lasts until the later of them lets go.
// done and abandoned, read and written under the lock, settle who frees mosq: the thread if the
// client gave up before it was done, otherwise the client.
struct MqttClient::PendingConnect {
    std::mutex lock;
    mosquitto* mosq = nullptr;
    bool done = false;
    bool abandoned = false;
    int rc = MOSQ_ERR_SUCCESS;
    int error = 0; // the connecting thread's errno: this thread's says nothing of it
};

MqttClient::~MqttClient() {
    closing_ = true;
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
    // A connect still running is not waited for; its thread keeps the library object and frees it
    // later.
    teardown(false);
}

void MqttClient::open() {
    // Does nothing while a lookup runs or a library object exists, so two attempts cannot overlap.
    if (mosq_ || lookupId_ >= 0) return;
    // Started before the lookup, so the time for the name counts too. A time scale of 0.01 turns
    // 10000 ms into 100 ms, and qMax keeps at least 1 ms.
    deadline_.start(int(qMax(1.0, kAttemptMs * options_.timeScale)));
    const QString host = options_.endpoint.host;
    if (!QHostAddress(host).isNull()) return connectTo(host);
    // The name is looked up without blocking; libmosquitto's own lookup would.
    lookupId_ = QHostInfo::lookupHost(host, this, &MqttClient::resolved);
}

void MqttClient::resolved(const QHostInfo& info) {
    // Cleared before anything can fail: open() takes an id of 0 or more for a running lookup and
    // would ignore the retry.
    lookupId_ = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return fail(QStringLiteral("не найден узел %1: %2")
                        .arg(options_.endpoint.host, info.errorString()));
    // TLS checks the broker's certificate against its name, so it keeps the name.
    connectTo(options_.endpoint.tls ? options_.endpoint.host : info.addresses().first().toString());
}

void MqttClient::connectTo(const QString& host) {
    // Left set by an earlier refusal, it would make afterLoop() fail the new connection on its
    // first call.
    broken_ = false;
    // `true` asks for a clean session, and `this` comes back as obj in the static callbacks.
    mosq_ = mosquitto_new(options_.clientId.toUtf8().constData(), true, this);
    if (!mosq_) return fail(QStringLiteral("не удалось создать клиента MQTT"));
    mosquitto_connect_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttClient::onPublish);
    // The outbox bounds what is in flight; the library need not hold anything back.
    mosquitto_max_inflight_messages_set(mosq_, 0);
    // Credentials, last will and TLS must be set before the connect, because the CONNECT packet
    // and the handshake before it are made from them.
    if (options_.credentials)
        mosquitto_username_pw_set(mosq_, options_.credentials->user.constData(),
                                  options_.credentials->password.constData());
    if (!options_.willTopic.isEmpty())
        mosquitto_will_set(mosq_, options_.willTopic.toUtf8().constData(),
                           int(options_.willPayload.size()), options_.willPayload.constData(), 1,
                           true);
    if (options_.endpoint.tls) {
        const int rc = options_.caFile.isEmpty()
                           ? mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                           : mosquitto_tls_set(mosq_, options_.caFile.toLocal8Bit().constData(),
                                               nullptr, nullptr, nullptr, nullptr);
        // No thread has been started yet, so fail() can destroy the library object directly.
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("TLS: ") + errorText(rc) +
                        (options_.caFile.isEmpty() ? QString() : u' ' + options_.caFile));
    }
    pending_ = std::make_shared<PendingConnect>();
    pending_->mosq = mosq_;
    // Counted here and not inside the thread, so waitForConnectThreads() cannot see zero while a
    // thread is just starting.
    ++connectThreads;
    // The lambda holds copies and no `this`, because the client may be destroyed while the connect
    // still blocks.
    std::thread([pending = pending_, host = host.toUtf8(), port = options_.endpoint.port,
                 keepAlive = options_.keepAliveSeconds] {
        const int rc = mosquitto_connect_async(pending->mosq, host.constData(), port, keepAlive);
        // Taken at once, since later calls on this thread may change errno.
        const int error = errno;
        {
            const std::lock_guard guard(pending->lock);
            pending->rc = rc;
            pending->error = error;
            pending->done = true;
            if (pending->abandoned) mosquitto_destroy(pending->mosq);
        }
        // Lowered last, after a possible destroy, so that zero means no such thread is still using
        // the library.
        --connectThreads;
    }).detach();
    connectPoll_.start();
}

void MqttClient::connectReturned() {
    int rc = MOSQ_ERR_SUCCESS;
    int error = 0;
    {
        const std::lock_guard guard(pending_->lock);
        // Still connecting: the next tick asks again, and deadline_ ends the attempt if it takes
        // too long.
        if (!pending_->done) return;
        rc = pending_->rc;
        error = pending_->error;
    }
    connectPoll_.stop();
    pending_.reset();
    // MOSQ_ERR_CONN_PENDING is not a failure: the connection is under way and is completed by
    // later loop calls.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_CONN_PENDING) return fail(errorText(rc, error));
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0) return fail(QStringLiteral("нет соединения"));
    readable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    writable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(readable_.get(), &QSocketNotifier::activated, this,
            [this] { afterLoop(mosquitto_loop_read(mosq_, 1)); });
    connect(writable_.get(), &QSocketNotifier::activated, this,
            [this] { afterLoop(mosquitto_loop_write(mosq_, 1)); });
    // Not started earlier, because housekeeping must not touch the library object while the thread
    // is using it.
    misc_.start();
}

void MqttClient::afterLoop(int rc) {
    if (!mosq_) return;
    // Failures are handled here and not in the callbacks, since destroying the library object
    // inside its own callback would take it away from the call still running. A reason left by a
    // callback goes before rc: refusal code 4 is reported as a wrong user name or password, not by
    // the library's general text.
    if (broken_ || (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_CONN_PENDING))
        return fail(broken_ && !brokenReason_.isEmpty() ? brokenReason_ : errorText(rc));
    // A connected socket is writable nearly all the time, so this notifier would fire without
    // pause if it stayed on with nothing to send.
    writable_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttClient::fail(const QString& reason) {
    // Read before teardown() clears it, as the message depends on it.
    const bool wasConnected = connected_;
    teardown(true);
    // Scheduled before the signal goes out, so a slot that answers with close() stops this retry
    // as well.
    scheduleRetry();
    if (closing_) return;
    Q_EMIT lost(wasConnected ? QStringLiteral("связь с брокером потеряна: ") + reason : reason);
}

// Ends an attempt or a connection at whatever stage it is, and may be called when there is none.
void MqttClient::teardown(bool later) {
    connected_ = false;
    deadline_.stop();
    misc_.stop();
    connectPoll_.stop();
    if (pending_) {
        const std::lock_guard guard(pending_->lock);
        if (!pending_->done) {
            pending_->abandoned = true;
            mosq_ = nullptr; // the thread frees it
        }
    }
    pending_.reset();
    // The notifiers go before the library object, because destroying that closes the socket they
    // watch.
    for (std::unique_ptr<QSocketNotifier>* notifier : {&readable_, &writable_}) {
        if (!*notifier) continue;
        (*notifier)->setEnabled(false);
        if (later)
            notifier->release()->deleteLater();
        else
            notifier->reset();
    }
    if (mosq_) mosquitto_destroy(mosq_);
    mosq_ = nullptr;
}

void MqttClient::scheduleRetry() {
    if (closing_) return;
    // Uses the current pause, then doubles it for the next time: 1, 2, 4, 8, 16 and then 30
    // seconds at scale 1. A successful connection sets it back to the first.
    retry_.start(int(qMax(1.0, retryMs_ * options_.timeScale)));
    retryMs_ = qMin(retryMs_ * 2, kLongestRetryMs);
}

int MqttClient::publish(const QString& topic, const QByteArray& payload, bool retain,
                        QString* why) {
    if (!connected_) return kNoConnection;
    int mid = -1;
    const int rc = mosquitto_publish(mosq_, &mid, topic.toUtf8().constData(), int(payload.size()),
                                     payload.constData(), 1, retain);
    // Here the connection is missing and the message itself was not refused; other errors are
    // returned as kUnsendable.
    if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST) return kNoConnection;
    if (rc != MOSQ_ERR_SUCCESS) {
        if (why) *why = errorText(rc);
        return kUnsendable;
    }
    // The library may have kept part of the message for later, and the write notifier could be off
    // after an idle spell. Switching it on gets the rest sent.
    writable_->setEnabled(mosquitto_want_write(mosq_));
    return mid;
}

void MqttClient::close(const QString& topic, const QByteArray& payload, int waitMs) {
    // From here on callbacks and fail() emit nothing, and no further attempt is scheduled.
    closing_ = true;
    retry_.stop();
    if (connected_) {
        int last = -1;
        // The loop below drives the socket itself, so the notifiers are switched off.
        readable_->setEnabled(false);
        writable_->setEnabled(false);
        if (mosquitto_publish(mosq_, &last, topic.toUtf8().constData(), int(payload.size()),
                              payload.constData(), 1, true) == MOSQ_ERR_SUCCESS) {
            const QDeadlineTimer deadline(waitMs);
            // Acknowledgements of earlier messages come first; this one is the last.
            while (lastAcked_ != last && !deadline.hasExpired())
                if (mosquitto_loop(mosq_, kCloseStepMs, 1) != MOSQ_ERR_SUCCESS) break;
        }
        mosquitto_disconnect(mosq_);
        // Gives the library a chance to send the DISCONNECT before teardown() closes the socket.
        mosquitto_loop_write(mosq_, 1);
    }
    teardown(false);
}

void MqttClient::onConnect(mosquitto*, void* obj, int rc) {
    auto* self = static_cast<MqttClient*>(obj);
    if (rc != 0) {
        self->broken_ = true;
        self->brokenReason_ = QStringLiteral("брокер отклонил подключение: ") + refusalText(rc);
        return;
    }
    self->connected_ = true;
    // The broker's acceptance ends the deadline; an open socket alone does not.
    self->deadline_.stop();
    self->retryMs_ = kFirstRetryMs;
    if (!self->closing_) Q_EMIT self->connected();
}

void MqttClient::onDisconnect(mosquitto*, void* obj, int rc) {
    auto* self = static_cast<MqttClient*>(obj);
    if (self->broken_) return; // a refusal, already told
    self->broken_ = true;
    // For the library, success here means a disconnect that was asked for. Its text would report
    // no error, so a lost connection is named instead.
    self->brokenReason_ = errorText(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc);
}

void MqttClient::onPublish(mosquitto*, void* obj, int mid) {
    auto* self = static_cast<MqttClient*>(obj);
    // With quality of service 1 this runs when the broker has confirmed the message, not when it
    // was sent. close() waits for its last message by this id.
    self->lastAcked_ = mid;
    if (!self->closing_) Q_EMIT self->acknowledged(mid);
}
