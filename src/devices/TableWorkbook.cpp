/*
 * Moves the device table to and from an .xls file. Loading converts the first worksheet into a
 * separate list of rows and gives it to the table only when every cell fits, so a failed load
 * leaves the table as it was. Saving checks the format's limits first, then builds the whole
 * workbook in memory and writes it. The sheet's row 0 holds the captions, so table row r is sheet
 * row r + 1, and messages name it r + 2.
 */
#include "devices/TableWorkbook.h"

#include "devices/DeviceTable.h"
#include "devices/DeviceTexts.h"
#include "devices/XlsReader.h"
#include "devices/XlsWriter.h"

#include <QDir>
#include <QSaveFile>

namespace {
// Whole numbers up to 2^53 are exact as spreadsheet numbers; larger addresses go as text.
constexpr qint64 kExactDoubleLimit = qint64(1) << 53;

// One letter covers the columns 0 to 25; column 3 gives "D".
QString columnName(int column) {
    return QString(QChar(u'A' + column));
}

QString loadError(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось загрузить таблицу соответствия из файла \"%1\": %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString saveError(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось сохранить таблицу соответствия в файл \"%1\": %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString saveFailure(QFileDevice::FileError error) {
    switch (error) {
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError:
        return QStringLiteral("нет доступа к файлу или папке");
    case QFileDevice::ResourceError:
        return QStringLiteral("нет места на диске");
    default:
        return QStringLiteral("ошибка записи");
    }
}
} // namespace

bool SheetToTable(DeviceTable& AGrid, const SheetCells& sheet, const QString& source,
                  QString* error) {
    // Rows that stay keep the columns the sheet does not provide; its own columns start empty.
    const int count = std::max(sheet.rows - 1, 0);
    // Works on a copy. With 10 table rows, a sheet of 13 rows gives count 12: ten rows are copied
    // here and the resize below adds two blank ones. A sheet of 4 rows keeps the first three.
    std::vector<DeviceRow> rows(
        AGrid.rows().begin(), AGrid.rows().begin() + std::min<qsizetype>(count, AGrid.rowCount()));
    for (DeviceRow& row : rows)
        for (int c = 0; c < sheet.columns; ++c)
            StoreCell(row, c, QVariant());
    rows.resize(size_t(count));
    for (const SheetCell& cell : sheet.cells) {
        // Captions are skipped unconverted, since their text would not fit the address column. A
        // cell's row must be below sheet.rows, or the index leaves the list.
        if (cell.row == 0 || StoreCell(rows[size_t(cell.row - 1)], cell.column, cell.value))
            continue;
        *error = loadError(source, QStringLiteral("в ячейке %1%2 значение \"%3\" не является "
                                                  "целым числом")
                                       .arg(columnName(cell.column))
                                       .arg(cell.row + 1)
                                       .arg(cell.value.toString()));
        return false;
    }
    AGrid.setRows(std::move(rows));
    // Has to follow setRows, because the choices are taken from the rows now in the table.
    AGrid.RefillSNChoices();
    return true;
}

bool Xls_To_cxGrid(DeviceTable& AGrid, const QString& AXLSFile, QString* error) {
    QString reason;
    const auto sheet = ReadFirstWorksheet(AXLSFile, kDeviceColumnCount, &reason);
    if (!sheet) {
        *error = loadError(AXLSFile, reason);
        return false;
    }
    return SheetToTable(AGrid, *sheet, AXLSFile, error);
}

bool SaveTableToXls(const DeviceTable& table, const QString& path, QString* error) {
    // One row of the sheet goes to the captions.
    if (table.rowCount() > kXlsMaxRows - 1) {
        *error = saveError(
            path,
            QStringLiteral("в файле .xls помещается не больше %1 строк").arg(kXlsMaxRows - 1));
        return false;
    }
    for (int r = 0; r < table.rowCount(); ++r) {
        // tcAdr needs no check: a 64-bit number takes at most 20 characters.
        for (int c : {tcSN, tcMAC, tcDevAlias, tcType}) {
            if (table.data(table.index(r, c), Qt::EditRole).toString().size() <= kXlsMaxText)
                continue;
            *error = saveError(path, QStringLiteral("в ячейке %1%2 текст длиннее %3 знаков")
                                         .arg(columnName(c))
                                         .arg(r + 2)
                                         .arg(kXlsMaxText));
            return false;
        }
    }
    SheetRows sheet;
    sheet.reserve(size_t(table.rowCount()) + 1);
    sheet.emplace_back(device_texts::kCaptions.begin(), device_texts::kCaptions.end());
    for (const DeviceRow& row : table.rows()) {
        QVariant adr;
        // An unset address stays an invalid value, not 0. Both bounds are strict: 9007199254740991
        // is written as a number, 9007199254740992 already as text.
        if (row.adr)
            adr = *row.adr > -kExactDoubleLimit && *row.adr < kExactDoubleLimit
                      ? QVariant(double(*row.adr))
                      : QVariant(QString::number(*row.adr));
        // The order has to match kCaptions, which follows tcSN to tcType.
        sheet.push_back({row.sn, row.mac, adr, row.alias, row.type});
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // at an earlier step keeps the old file. The chain stops at the first failed step, and
    // file.error() then tells its cause.
    if (!file.open(QIODevice::WriteOnly) || file.write(BuildXlsWorkbook(sheet)) < 0 ||
        !file.commit()) {
        *error = saveError(path, saveFailure(file.error()));
        return false;
    }
    return true;
}
