#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <span>

class Station;

// An operation's outcome as the API answers it: the HTTP status, whether it succeeded, and
// what happened in the words the window uses.
struct WebOutcome {
    int status = 200;
    bool ok = false;
    QString text;
};

// What an operation gets: its JSON arguments, and the body when it takes a file.
struct WebOperationCall {
    QJsonObject args;
    QByteArray body;
    QString fileName; // the uploaded file's name (?name=), which tells its format
};

// The operations the window has, as POST /api/operations/NAME runs them.
struct WebOperation {
    const char* name;
    // Bad arguments: the reason (400); empty when they will do.
    QString (*check)(Station& station, const WebOperationCall& call);
    WebOutcome (*run)(Station& station, const WebOperationCall& call);
    bool needsLink = true;
    bool whileBusy = false; // runs while another operation holds the line (a stop)
    bool takesFile = false; // the body is a file, not JSON
};

std::span<const WebOperation> WebOperations();
const WebOperation* FindWebOperation(const QString& name);
// Why no operation may start now (the window's busy rule), or empty.
QString BusyReason(Station& station, bool needsLink);
