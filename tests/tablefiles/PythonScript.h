#pragma once

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStringList>

// Runs a Python script of Debian's python3 with the arguments; its standard output as JSON,
// nothing when it failed.
inline QJsonValue RunPythonJson(const char* script, const QStringList& arguments) {
    QProcess python;
    python.start(QStringLiteral(RF_PYTHON3), QStringList{"-c", script} + arguments);
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(python.readAllStandardOutput());
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}
