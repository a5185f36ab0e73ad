#include "commands/AnswerWait.h"

#include "shell/Station.h"

bool WaitForAnswer(Station& station, bool StationFields::*flag, int periodMs,
                   const QString& timeoutText, int cycles) {
    StationFields& f = station.fields();
    // Wakes as soon as the answer or a rejection was decoded; the periods only bound it.
    station.waitUntil([&f, flag] { return f.*flag || f.CommandRejected; }, periodMs,
                      cycles < 0 ? f.cur_timeout : cycles);
    f.CommandRejected = false;
    if (f.*flag) return true;
    station.log().LogPlain(timeoutText);
    return false;
}
