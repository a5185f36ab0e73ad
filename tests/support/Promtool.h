/*
 * Pipes a metrics text through `promtool check metrics` and returns one string, in which a tool
 * that does not start or finish counts as a problem too.
 */
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// promtool's verdict on an exposition: empty when it passes.
inline QString PromtoolProblems(const QByteArray& body) {
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral("promtool"),
                   {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!promtool.waitForStarted(10000)) return QStringLiteral("promtool did not start");
    promtool.write(body);
    // promtool reads its input to the end, so without this it would wait until the 30 s limit.
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(30000)) return QStringLiteral("promtool did not finish");
    if (promtool.exitStatus() == QProcess::NormalExit && promtool.exitCode() == 0) return {};
    return QString::fromUtf8(promtool.readAll());
}
