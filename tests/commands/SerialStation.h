#pragma once

#include "shell/Station.h"
#include "support/Pty.h"

#include <deque>

// The user's answers in order (No once they run out), counting the questions and dialogs.
class AnswerQueue : public ScriptedPrompts {
public:
    std::deque<bool> answers;
    int questions = 0;
    int saveDialogs = 0;

    bool askYesNo(const QString&, const QString&) override {
        ++questions;
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    QString saveFileName(const QString& filter) override {
        ++saveDialogs;
        return ScriptedPrompts::saveFileName(filter);
    }
};

// A station started on the serial link, whose port is a pseudo-terminal: the test reads what
// it sends there and hands it answers as the port's receive event does. Waits run at
// `timeScale` of their length.
struct SerialStation {
    Pty pty;
    QStringList messages;
    AnswerQueue prompts;
    Station station{prompts};

    explicit SerialStation(double timeScale = 0.01) {
        prompts.messages = &messages;
        station.setTimeScale(timeScale);
        station.log().setClock([] { return QTime(12, 0); });
        QSerialPort& com = station.link().Com();
        com.setPortName(pty.slavePath());
        if (!com.open(QIODevice::ReadWrite)) qFatal("the pseudo-terminal does not open");
        station.fields().b_start = true;
        station.fields().cur_timeout = 10; // as the serial link's start sets it
    }

    // What reached the other end of the port, waiting up to `timeoutMs` for `count` bytes.
    QByteArray written(int count, int timeoutMs = 1000) { return pty.read(count, timeoutMs); }
    void answer(const QByteArray& bytes) { station.ReceiveFromCoordinator(bytes); }

    // Log lines without their time stamps.
    QStringList lines() {
        QStringList plain;
        for (const QString& line : station.log().lines())
            plain << (line.startsWith(QStringLiteral("12:00:00:000 ")) ? line.mid(13) : line);
        return plain;
    }
};
