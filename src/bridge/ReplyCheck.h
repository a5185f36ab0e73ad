#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// What a Modbus RTU request allows its reply to be, as a Modbus master checks it: the meter's
// address, the function or its exception, the byte count a read asked for, the echo of a write.
// A request that is no whole RTU frame (another protocol, or an address form of the primary
// port) checks nothing: any reply fits it.
class ReplyCheck {
public:
    ReplyCheck() = default;
    static ReplyCheck ForRequest(QByteArrayView rtu);

    bool checks() const { return function_ != 0; }
    // Empty when the reply fits; otherwise why it does not, for the log.
    QString misfit(QByteArrayView reply) const;

private:
    quint8 address_ = 0;
    quint8 function_ = 0; // 0: nothing to check
    int length_ = 0;      // of a normal reply, 0 when the request does not fix it
    QByteArray echo_;     // the bytes a normal reply starts with
};
