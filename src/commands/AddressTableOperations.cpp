#include "commands/AddressTableOperations.h"

#include "commands/AnswerWait.h"
#include "commands/Commands.h"
#include "shell/Station.h"

#include <QSaveFile>

namespace {
constexpr int kPeriodMs = wait_period::kSettingsMs;
// The delete waits this many periods on either link: the coordinator takes its time.
constexpr int kDeleteCycles = 40;
const QString kTxt = QStringLiteral(".txt");

// Sends the read and waits for the first fragment; with `whole`, also for every further
// fragment until the row with the last number arrived.
bool readTable(Station& station, bool whole) {
    BusyGuard guard(station.fields());
    if (!guard) return false;
    StationFields& f = station.fields();
    f.InfoTableComplete = false;
    if (!Commands(station).InfoTableRec()) return false;
    const QString timeout = QString::fromUtf8(kTimeoutTextBlank);
    while (WaitForAnswer(station, &StationFields::ans_INFO_TABLE, kPeriodMs, timeout)) {
        if (!whole || f.InfoTableComplete) return true;
        f.ans_INFO_TABLE = false; // the next fragment sets it again
    }
    return false;
}
} // namespace

bool ReadAddressTable(Station& station) {
    return readTable(station, false);
}

bool ReadWholeAddressTable(Station& station) {
    return readTable(station, true);
}

bool DeleteAddressTable(Station& station) {
    BusyGuard guard(station.fields());
    if (!guard) return false;
    if (!Commands(station).InfoTableDel()) return false;
    return WaitForAnswer(station, &StationFields::ans_INFO_TABLE, kPeriodMs,
                         QString::fromUtf8(kTimeoutTextBlank), kDeleteCycles);
}

QString WithTxtSuffix(const QString& path) {
    return path.endsWith(kTxt, Qt::CaseInsensitive) ? path : path + kTxt;
}

bool WriteLines(const QString& path, const QStringList& lines, QString* error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        for (const QString& line : lines) {
            file.write(line.toUtf8());
            file.write("\n");
        }
        if (file.commit()) return true;
    }
    if (error)
        *error = QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString());
    return false;
}

void SaveAddressTable(Station& station) {
    if (station.fields().AddressTableLines.isEmpty()) {
        station.prompts().showMessage(QStringLiteral("Нет данных"));
        return;
    }
    const QString chosen = station.prompts().saveFileName(QStringLiteral("*.txt"));
    if (chosen.isEmpty()) return;
    QString error;
    // The lines as they are now: a read may have refilled them while the dialog was open.
    if (!WriteLines(WithTxtSuffix(chosen), station.fields().AddressTableLines, &error)) {
        station.LogPrint(u' ' + error);
        station.prompts().showMessage(error);
    }
}

void CopyToDeviceTable(Station& station, int record) {
    const InfoTable& infoTable = station.models().infoTable;
    if (record < 0 || record >= infoTable.rowCount()) return;
    // Copied first: the table may be read again while a question is open.
    const InfoRecord router = infoTable.record(record);
    if (router.sn.isEmpty()) {
        station.prompts().showMessage(QStringLiteral("Нет серийного номера"));
        return;
    }
    DeviceTable& table = station.table();
    int target = -1;
    for (int r = 0; r < table.rowCount(); ++r) {
        if (table.row(r).sn != router.sn) continue;
        if (!station.prompts().askYesNo(
                QStringLiteral("Вопрос"),
                QStringLiteral("Данный роутер уже есть в таблице. Заменить?")))
            return;
        target = r; // a later duplicate asks again; the last one answered Yes is written
    }
    if (target < 0 || target >= table.rowCount()) target = table.appendRow({});
    DeviceRow row = table.row(target);
    row.sn = router.sn;
    row.mac = MacTextFromDigits(router.mac);
    row.alias = router.alias;
    table.setRow(target, row);
}
