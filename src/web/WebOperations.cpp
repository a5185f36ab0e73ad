/*
 * Offers the station's operations by name, each entry pairing a check of the request with the
 * function that runs it. A check returns an empty string to accept or the message to answer with;
 * a run returns an HTTP status, a success flag and a text. Looking up the entry, calling its check
 * and asking BusyReason are separate steps left to the caller, and the run functions rely on the
 * check having passed.
 */
#include "web/WebOperations.h"

#include "commands/AddressTableOperations.h"
#include "commands/ConfigOperations.h"
#include "commands/ConfirmedCommands.h"
#include "shell/Station.h"
#include "survey/Survey.h"
#include "tablefiles/LoadReport.h"
#include "tablefiles/TableFiles.h"

#include <QDir>
#include <QSaveFile>
#include <QTimer>

namespace {
// A failed command answers 502, since the failure lies beyond this program; its text is passed on
// either way.
WebOutcome confirmed(const CommandOutcome& outcome) {
    return {outcome.ok ? 200 : 502, outcome.ok, outcome.text};
}

QString noCheck(Station&, const WebOperationCall&) {
    return {};
}

QString checkSn(Station&, const WebOperationCall& call) {
    const QJsonValue sn = call.args.value(QStringLiteral("sn"));
    // The number must be a JSON string: {"sn": 123} is refused, and so is a string of spaces.
    if (!sn.isString() || sn.toString().trimmed().isEmpty() || sn.toString().size() > 9)
        return QStringLiteral("Укажите серийный номер роутера: {\"sn\": \"...\"}");
    return {};
}

// An absent flag passes, because each run function has its own default. A null is not absent and
// is refused, as are 0 and "true", which toBool would otherwise quietly replace with that default.
QString checkFlag(const WebOperationCall& call, const char* name) {
    const QJsonValue value = call.args.value(QLatin1String(name));
    if (!value.isUndefined() && !value.isBool())
        return QStringLiteral("Значение \"%1\" должно быть true или false")
            .arg(QLatin1String(name));
    return {};
}

QString checkAuto(Station&, const WebOperationCall& call) {
    return checkFlag(call, "auto");
}

QString checkKeep(Station&, const WebOperationCall& call) {
    return checkFlag(call, "keep");
}

QString checkTableRead(Station&, const WebOperationCall& call) {
    return checkFlag(call, "tableRead");
}

// Reads the address table first unless told not to, as the command line does: nobody at the
// window is asked.
WebOutcome surveyStart(Station& station, const WebOperationCall& call) {
    // Copied out now and captured by value, because the lambda runs after this function has
    // returned and call may be gone.
    const bool tableRead = call.args.value(QStringLiteral("tableRead")).toBool(true);
    // Runs from the event loop, after this answer has gone.
    QTimer::singleShot(0, &station,
                       [&station, tableRead] { station.survey().startTold(tableRead); });
    // 202 and not 200, as the survey is only queued at this point.
    return {202, true, QStringLiteral("Запущена процедура сбора информации")};
}

WebOutcome surveyStop(Station& station, const WebOperationCall&) {
    Survey& survey = station.survey();
    if (!survey.running()) return {409, false, QStringLiteral("Сбор информации не выполняется")};
    survey.BNetInfoStopClick();
    return {200, true, QStringLiteral("Сбор информации остановлен")};
}

WebOutcome readConfig(Station& station, const WebOperationCall&) {
    ConfigOperations ops(station);
    bool all = ops.ReadAll();
    // The call stands left of &&, so each step runs even after an earlier one failed; the other
    // way round, one failure would skip the rest.
    all = ops.ReadAllParameters() && all;
    all = ops.ReadProcesses() && all;
    if (all) return {200, true, QStringLiteral("Конфигурация прочитана")};
    return {502, false,
            QStringLiteral("Конфигурация прочитана не полностью: нет ответа координатора")};
}

WebOutcome readAddressTable(Station& station, const WebOperationCall&) {
    if (!ReadWholeAddressTable(station))
        return {502, false, QStringLiteral("Таблица адресов получена не полностью")};
    return {200, true,
            QStringLiteral("Таблица адресов прочитана: строк %1")
                .arg(station.models().infoTable.rowCount())};
}

WebOutcome netStart(Station& station, const WebOperationCall& call) {
    // Absent means false here, while restart below takes an absent "keep" as true.
    return confirmed(NetStartConfirmed(station, call.args.value(QStringLiteral("auto")).toBool()));
}

WebOutcome restart(Station& station, const WebOperationCall& call) {
    return confirmed(
        RestartConfirmed(station, call.args.value(QStringLiteral("keep")).toBool(true)));
}

WebOutcome bridgeOn(Station& station, const WebOperationCall& call) {
    const QString sn = call.args.value(QStringLiteral("sn")).toString().trimmed();
    return confirmed(BridgeOnConfirmed(station, RouterBySN(station, sn)));
}

WebOutcome bridgeOff(Station& station, const WebOperationCall&) {
    return confirmed(BridgeOffConfirmed(station));
}

QString checkTable(Station&, const WebOperationCall& call) {
    // Without a body the remembered file is loaded, so no name is needed.
    if (call.body.isEmpty()) return {};
    if (!TableFormatOfName(call.fileName))
        return QStringLiteral("Укажите имя файла таблицы с расширением .xls, .xlsx или .csv: "
                              "?name=devices.xlsx");
    return {};
}

// The file sent, or without one the remembered table's file, loaded as the window's "Загрузить"
// does. A file sent is kept in the settings folder and becomes the remembered one.
WebOutcome loadTable(Station& station, const WebOperationCall& call) {
    QString path = station.settings().stablepath;
    if (!call.body.isEmpty()) {
        // Only the suffix of the sent name is used: Devices.XLSX is stored as web-table.xlsx,
        // replacing the one sent before it.
        const QString suffix = QFileInfo(call.fileName).suffix().toLower();
        path = station.settingsDir() + QStringLiteral("web-table.") + suffix;
        // Data goes to a temporary file until commit, so a failed write leaves the earlier file
        // whole.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(call.body) != call.body.size() ||
            !file.commit())
            return {
                500, false,
                QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString())};
    } else if (path.isEmpty()) {
        return {409, false, QStringLiteral("Файл таблицы соответствия не задан")};
    }
    QString error;
    LoadReport loaded;
    if (!LoadTableFile(station.table(), path, &loaded, &error)) {
        station.LogPrint(QStringLiteral(" ") + error);
        return {422, false, error};
    }
    station.LogLoadReport(loaded);
    // Set only after a successful load, so a rejected file does not change the remembered path.
    station.settings().stablepath = path;
    return {200, true, loaded.summary()};
}

// Entries are filled by position, and trailing members left out take the struct's defaults.
const WebOperation kOperations[] = {
    {"survey-start", checkTableRead, surveyStart},
    {"survey-stop", noCheck, surveyStop, true, true},
    {"read-config", noCheck, readConfig},
    {"read-address-table", noCheck, readAddressTable},
    {"net-start", checkAuto, netStart},
    {"restart", checkKeep, restart},
    {"bridge-on", checkSn, bridgeOn},
    {"bridge-off", noCheck, bridgeOff},
    {"load-table", checkTable, loadTable, false, false, true},
};
} // namespace

std::span<const WebOperation> WebOperations() {
    return kOperations;
}

// Names match exactly, case included. The pointer is into the static table and stays valid; null
// means no such operation.
const WebOperation* FindWebOperation(const QString& name) {
    for (const WebOperation& op : kOperations)
        if (name == QLatin1String(op.name)) return &op;
    return nullptr;
}

// An empty result means free to start. The first reason that applies wins: a missing link when one
// is needed, then a survey, then the general flag, so a running survey is named even when zzz is
// set too.
QString BusyReason(Station& station, bool needsLink) {
    const StationFields& fields = station.fields();
    if (needsLink && !fields.b_start) return QStringLiteral("Связь с координатором не запущена");
    if (fields.SurveyRunning) return QStringLiteral("Выполняется сбор информации");
    if (fields.zzz) return QStringLiteral("Выполняется другая операция");
    return {};
}
