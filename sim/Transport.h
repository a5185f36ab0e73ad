#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace sim {

// The simulator's end of the coordinator link.
class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Opens the link; false with `error` set when it cannot be opened at all.
    virtual bool open(QString* error) = 0;
    virtual void write(const QByteArray& bytes) = 0;

Q_SIGNALS:
    void received(const QByteArray& bytes);
    void linkUp();
    void linkDown();
};

} // namespace sim
