#pragma once

#include "mqtt/MqttConfig.h"

#include <QHostInfo>
#include <QObject>
#include <QTimer>
#include <memory>

struct mosquitto;
class QSocketNotifier;

// One connection to the broker through libmosquitto, driven by the program's own event loop:
// the socket watched by notifiers, the library's housekeeping on a timer, nothing ever waits
// for the broker. A lost or refused connection is tried again with growing pauses.
class MqttClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        MqttEndpoint endpoint;
        QString clientId;
        std::optional<MqttCredentials> credentials;
        QString caFile; // empty: the system's CA store
        QString willTopic;
        QByteArray willPayload;
        int keepAliveSeconds = 30;
        double timeScale = 1.0; // the pauses between attempts, shrunk by tests
    };

    explicit MqttClient(Options options, QObject* parent = nullptr);
    ~MqttClient() override;

    // Starts connecting; returns at once.
    void open();
    bool isConnected() const { return connected_; }
    // Quality of service 1; the message id, kNoConnection, or kUnsendable for a message the
    // library refuses (the reason in *why).
    int publish(const QString& topic, const QByteArray& payload, bool retain,
                QString* why = nullptr);
    static constexpr int kNoConnection = -1;
    static constexpr int kUnsendable = -2;
    // At exit: publishes this last message, waits at most waitMs for the broker to take it,
    // and disconnects cleanly (so the broker does not send the last will).
    void close(const QString& topic, const QByteArray& payload, int waitMs);

    // Waits at most waitMs for connects given up but still running on their threads; true when
    // none runs. At exit, so no thread is left inside the library while the process tears it
    // down.
    static bool waitForConnectThreads(int waitMs);

    // Pauses between attempts, first and longest, in ms before the time scale.
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 30000;

Q_SIGNALS:
    void connected();
    // The connection, or an attempt at one, failed or was refused; the next attempt is
    // scheduled.
    void lost(const QString& reason);
    void acknowledged(int mid);

private:
    void connectTo(const QString& host);
    void resolved(const QHostInfo& info);
    void connectReturned();
    void afterLoop(int rc);
    void fail(const QString& reason);
    // Inside a notifier's own signal the notifiers may only go later.
    void teardown(bool later);
    void scheduleRetry();

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);

    Options options_;
    mosquitto* mosq_ = nullptr;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
    QTimer misc_;     // keep-alive and retries of the library
    QTimer retry_;    // the next attempt
    QTimer deadline_; // an attempt that hangs is given up
    struct PendingConnect;
    std::shared_ptr<PendingConnect> pending_; // the connect on its way
    QTimer connectPoll_;
    int lookupId_ = -1;
    int retryMs_ = kFirstRetryMs;
    bool connected_ = false;
    bool broken_ = false; // set by the library's callbacks, handled once they return
    QString brokenReason_;
    bool closing_ = false;
    int lastAcked_ = -1;
};
