#pragma once

#include "shell/Station.h"

#include <QRegularExpression>

// A station whose link is the TCP kind with no coordinator connected, so every frame it sends
// stays in ToCoordQueue for the test to take. Messages to the user are collected.
struct StationFixture {
    ScriptedPrompts prompts;
    QStringList messages;
    Station station{prompts};

    StationFixture() {
        prompts.messages = &messages;
        station.global().ComLink = false;
        station.log().setClock([] { return QTime(12, 0); });
    }

    // The frames sent since the last call, in order.
    QList<QByteArray> sent() {
        QList<QByteArray> frames;
        MsgQueue& queue = station.global().ToCoordQueue;
        while (!queue.isEmpty())
            frames << queue.take().Msg;
        return frames;
    }

    // Log lines with their time stamps taken off; plain lines as they are.
    QStringList lines() {
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d "));
        QStringList out;
        for (QString line : station.log().lines())
            out << line.remove(stamp);
        return out;
    }
};

// 3C type length body check 3E, with the check byte worked out here rather than by the
// program's own helper.
inline QByteArray expectedFrame(int type, const QByteArray& body) {
    quint8 check = quint8(type) ^ quint8(body.size());
    for (char b : body)
        check ^= quint8(b);
    return QByteArray(1, '\x3C') + char(type) + char(body.size()) + body + char(check) + '\x3E';
}
