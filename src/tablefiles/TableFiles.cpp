/*
 * Loads and saves the device table as .xls, .xlsx or .csv by choosing the format and handing over
 * to that format's reader or writer. Loading passes from file bytes to a sheet, from the sheet to
 * the table, and from both to the report; a failed step ends it. Saving runs the other way and has
 * the complete bytes before it writes. The format comes from the content first when loading, but
 * from the file name alone when saving.
 */
#include "tablefiles/TableFiles.h"

#include "base/FileBytes.h"
#include "devices/DeviceTable.h"
#include "tablefiles/CsvTable.h"
#include "tablefiles/LoadReport.h"
#include "tablefiles/TableWorkbook.h"
#include "tablefiles/XlsReader.h"
#include "tablefiles/XlsxReader.h"
#include "tablefiles/XlsxWriter.h"

#include <QFileInfo>

namespace {
constexpr qint64 kMaxFileSize = qint64(256) << 20;
// Addresses beyond 15 digits lose their last digits in spreadsheet programs: they go as text.
constexpr qint64 kXlsxExactLimit = 1000000000000000;

struct FormatRow {
    TableFormat format;
    const char* suffix;
    const char* filter;
};
const FormatRow kFormats[] = {
    {TableFormat::Xls, "xls", "Книга Excel 97-2003 (*.xls)"},
    {TableFormat::Xlsx, "xlsx", "Книга Excel (*.xlsx)"},
    {TableFormat::Csv, "csv", "Текст CSV (*.csv)"},
};

// The format the first bytes name: the compound file of .xls or the zip of .xlsx.
std::optional<TableFormat> formatOfContent(const QByteArray& bytes) {
    if (bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return TableFormat::Xls;
    // The second signature is that of a zip with no entries; it goes to the .xlsx reader instead
    // of being taken for text.
    if (bytes.startsWith("PK\x03\x04") || bytes.startsWith("PK\x05\x06")) return TableFormat::Xlsx;
    return std::nullopt;
}

std::optional<QByteArray> readWhole(const QString& path, QString* reason) {
    return ReadWholeFile(path, kMaxFileSize,
                         QStringLiteral("файл больше %1 МБ").arg(kMaxFileSize >> 20), reason);
}

const std::vector<int> kTextColumns{tcSN, tcMAC, tcDevAlias, tcType};
} // namespace

std::optional<SheetCells> ReadTableSheet(const QByteArray& bytes, TableFormat format,
                                         QString* reason) {
    switch (format) {
    case TableFormat::Xls:
        return ReadFirstWorksheet(bytes, kDeviceColumnCount, reason);
    case TableFormat::Xlsx:
        return ReadXlsxWorksheet(bytes, kDeviceColumnCount, reason);
    case TableFormat::Csv:
        return ReadCsvSheet(bytes, kDeviceColumnCount, reason);
    }
    return std::nullopt;
}

std::optional<QByteArray> TableFileBytes(const DeviceTable& table, TableFormat format,
                                         const QString& path, QChar csvSeparator, QString* error) {
    switch (format) {
    case TableFormat::Xls:
        return XlsTableBytes(table, path, error);
    case TableFormat::Xlsx: {
        if (!CheckTableFits(table, kXlsxMaxRows, path, error)) return std::nullopt;
        QString reason;
        auto workbook =
            BuildXlsxWorkbook(TableSheetRows(table, kXlsxExactLimit), kTextColumns, &reason);
        if (!workbook) *error = TableSaveError(path, reason);
        return workbook;
    }
    case TableFormat::Csv:
        return BuildCsv(TableSheetRows(table, 0), csvSeparator);
    }
    return std::nullopt;
}

std::optional<TableFormat> TableFormatOfName(const QString& path) {
    // The text after the last dot: "a.b.XLSX" gives "XLSX", which matches in either case. A name
    // without a dot has an empty suffix and matches no row.
    const QString suffix = QFileInfo(path).suffix();
    for (const FormatRow& row : kFormats)
        if (suffix.compare(QLatin1String(row.suffix), Qt::CaseInsensitive) == 0) return row.format;
    return std::nullopt;
}

QString TableFileFilter() {
    // This pattern repeats the suffixes by hand, so a new row in kFormats needs an addition here
    // as well.
    QStringList filters{QStringLiteral("Таблицы (*.xls *.xlsx *.csv)")};
    for (const FormatRow& row : kFormats)
        filters << QString::fromUtf8(row.filter);
    return filters.join(QStringLiteral(";;"));
}

bool LoadTableFile(DeviceTable& table, const QString& path, LoadReport* report, QString* error) {
    QString reason;
    const std::optional<QByteArray> bytes = readWhole(path, &reason);
    if (!bytes) {
        *error = TableLoadError(path, reason);
        return false;
    }
    // Content outranks the name: a zip named data.csv is read as .xlsx. Without a known signature
    // the suffix decides, so plain text named table.xls still goes to the .xls reader, and an
    // unknown suffix means CSV.
    const TableFormat format =
        formatOfContent(*bytes).value_or(TableFormatOfName(path).value_or(TableFormat::Csv));
    const std::optional<SheetCells> sheet = ReadTableSheet(*bytes, format, &reason);
    if (!sheet) {
        *error = TableLoadError(path, reason);
        return false;
    }
    // The report looks at the rows now in the table as well as the sheet, so it has to come after
    // SheetToTable. On failure *report keeps its old value.
    if (!SheetToTable(table, *sheet, path, error)) return false;
    *report = CheckLoadedSheet(*sheet, table, path);
    return true;
}

bool SaveTableFile(const DeviceTable& table, const QString& path, QChar csvSeparator,
                   QString* error) {
    const std::optional<TableFormat> format = TableFormatOfName(path);
    if (!format) {
        *error = TableSaveError(path, QStringLiteral("неизвестный формат файла: ожидается "
                                                     ".xls, .xlsx или .csv"));
        return false;
    }
    const std::optional<QByteArray> bytes =
        TableFileBytes(table, *format, path, csvSeparator, error);
    // The test of bytes comes first, so a failed build never reaches the write and leaves an
    // existing file as it was.
    return bytes && WriteTableFile(path, *bytes, error);
}
