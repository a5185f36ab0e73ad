#include "shell/TableFileActions.h"

#include "devices/TableWorkbook.h"
#include "shell/Station.h"

#include <QFileInfo>

namespace {
const QString kExcelFilter = QStringLiteral("Excel file (*.xls)");

void report(Station& station, const QString& error) {
    station.LogPrint(QStringLiteral(" ") + error);
    station.prompts().showMessage(error);
}

bool loadFrom(Station& station, const QString& path) {
    QString error;
    if (!Xls_To_cxGrid(station.table(), path, &error)) {
        report(station, error);
        return false;
    }
    return true;
}

void loadChosen(Station& station, const QString& filter) {
    const QString path = station.prompts().openFileName(filter);
    if (!path.isEmpty() && loadFrom(station, path)) station.settings().stablepath = path;
}
} // namespace

void LoadRememberedTable(Station& station) {
    const QString remembered = station.settings().stablepath;
    if (!remembered.isEmpty() && QFileInfo(remembered).isFile()) {
        loadFrom(station, remembered);
        return;
    }
    if (station.prompts().askYesNo(
            QStringLiteral("Вопрос"),
            QStringLiteral("Не найден файл с таблицей соответствия.Открыть файл?")))
        loadChosen(station, QStringLiteral("*.xls"));
}

void LoadTableFromFile(Station& station) {
    loadChosen(station, kExcelFilter);
}

void SaveTableToFile(Station& station) {
    QString path = station.prompts().saveFileName(kExcelFilter);
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".xls");
    QString error;
    if (SaveTableToXls(station.table(), path, &error))
        station.settings().stablepath = path;
    else
        report(station, error);
}
