#pragma once

#include "support/FreePort.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

// A real mosquitto for one test: its own generated configuration on a free loopback port, its
// persistence in a folder of its own, never the system's service.
class Broker {
public:
    Broker() : dir_(folder_.path()), port_(freePort()) {}
    ~Broker() { stop(); }

    // Where its configuration and store live; a test may put certificates or passwords here.
    QString path() const { return dir_; }
    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_); }

    // `extra` goes at the end of the configuration (a password file, for instance); a restart
    // keeps the one given first.
    bool start(const QString& extra = {}) {
        if (!extra.isEmpty()) extra_ = extra;
        const QString conf = dir_ + QStringLiteral("/mosquitto.conf");
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly)) return false;
        // Run as root, mosquitto would become its own user and lose the test's folder.
        file.write(QStringLiteral("listener %1 127.0.0.1\n"
                                  "user root\n"
                                  "allow_anonymous true\n"
                                  "persistence true\n"
                                  "persistence_location %2/\n"
                                  "log_dest stdout\n"
                                  "log_type all\n"
                                  "%3\n")
                       .arg(port_)
                       .arg(dir_, extra_)
                       .toUtf8());
        file.close();
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->start(
            QStringLiteral("stdbuf"),
            {QStringLiteral("-oL"), QStringLiteral("mosquitto"), QStringLiteral("-c"), conf});
        if (!process_->waitForStarted(5000)) return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(200)) return true;
            if (process_->state() == QProcess::NotRunning) return false;
            QThread::msleep(20);
        }
        return false;
    }

    // SIGTERM: the broker writes its persistence and goes.
    void stop() {
        if (!process_) return;
        if (process_->state() != QProcess::NotRunning) {
            process_->terminate();
            process_->waitForFinished(10000);
        }
        output_ += process_->readAll();
        process_.reset();
    }

    // Forgets what it stored (retained messages, sessions), as a broker without persistence.
    bool forget() { return QFile::remove(dir_ + QStringLiteral("/mosquitto.db")); }

    // What the broker logged so far.
    QString output() {
        if (process_) output_ += process_->readAll();
        return QString::fromUtf8(output_);
    }

private:
    QTemporaryDir folder_;
    QString dir_;
    quint16 port_;
    QString extra_;
    std::unique_ptr<QProcess> process_;
    QByteArray output_;
};

// mosquitto_sub following topics; lines "topic payload".
class Subscriber {
public:
    // A named subscriber keeps its session (and its queued messages) on the broker while away.
    Subscriber(const Broker& broker, const QString& topic, const QString& id = {}) {
        QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("-p"), QString::number(broker.port()),
                         QStringLiteral("-t"), topic,
                         QStringLiteral("-q"), QStringLiteral("1"),
                         QStringLiteral("-v"), QStringLiteral("-d")};
        if (!id.isEmpty()) args << QStringLiteral("-c") << QStringLiteral("-i") << id;
        // Line-buffered, so each line arrives as it is printed.
        process_.start(QStringLiteral("stdbuf"),
                       QStringList{QStringLiteral("-oL"), QStringLiteral("mosquitto_sub")} + args);
    }
    ~Subscriber() {
        process_.kill();
        process_.waitForFinished(5000);
    }

    // Whether it subscribed (its debug output shows the broker's SUBACK).
    bool waitSubscribed(int ms = 10000) {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            read();
            if (debug_.contains(QStringLiteral("SUBACK"))) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            process_.waitForReadyRead(20);
        }
        return false;
    }

    // Message lines (debug lines left out) received so far.
    QStringList messages() {
        read();
        return messages_;
    }

private:
    void read() {
        buffer_ += process_.readAllStandardOutput();
        qsizetype end;
        while ((end = buffer_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer_.left(end));
            buffer_.remove(0, end + 1);
            if (line.startsWith(QStringLiteral("Client ")) ||
                line.startsWith(QStringLiteral("Subscribed")))
                debug_ += line + u'\n';
            else
                messages_ << line;
        }
    }

    QProcess process_;
    QByteArray buffer_;
    QString debug_;
    QStringList messages_;
};

// The retained message of a topic, or empty when none comes within `ms`.
inline QByteArray RetainedOn(const Broker& broker, const QString& topic, int ms = 3000) {
    QProcess sub;
    sub.start(QStringLiteral("mosquitto_sub"),
              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
               QString::number(broker.port()), QStringLiteral("-t"), topic, QStringLiteral("-C"),
               QStringLiteral("1"), QStringLiteral("-W"), QString::number((ms + 999) / 1000)});
    sub.waitForFinished(ms + 5000);
    return sub.readAllStandardOutput().trimmed();
}
