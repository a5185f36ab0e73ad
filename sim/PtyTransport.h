#pragma once

#include "Transport.h"

#include <QSocketNotifier>
#include <QTimer>
#include <memory>

namespace sim {

// A pseudo-terminal in raw mode whose device is linked to a path the program opens as its
// serial port. The simulator keeps the device open itself, so the program may close and reopen
// it without the link breaking.
class PtyTransport : public Transport {
    Q_OBJECT
public:
    explicit PtyTransport(QString linkPath, QObject* parent = nullptr);
    ~PtyTransport() override;

    bool open(QString* error) override;
    void write(const QByteArray& bytes) override;
    QString devicePath() const { return device_; }

Q_SIGNALS:
    // Whoever holds the device set its line: "115200 8N1".
    void lineChanged(const QString& line);

private:
    void readAvailable();
    void flush();
    void checkLine();

    QString link_;
    QString device_;
    int master_ = -1;
    int slave_ = -1;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    QByteArray outgoing_;
    QTimer lineCheck_;
    QString line_;
};

} // namespace sim
