#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class DeviceTable;
struct SheetCells;

// What a load did with a value that a remark is about.
enum class LoadOutcome {
    AsIs,    // loaded as it stands, though the table's editing rules would refuse it
    Changed, // converted on its way in
    Skipped, // not loaded
};

// One remark of a table load: what a rule changed or left out, or why a row was noted while
// it loaded as it stands.
struct LoadRemark {
    int fileRow = 0; // row of the file, the header being 1; 0 for the sheet as a whole
    int column = -1; // DeviceColumn, or -1 for none
    QString reason;
    LoadOutcome outcome = LoadOutcome::AsIs;

    bool operator==(const LoadRemark&) const = default;
};

// Remarks a report keeps and shows; the rest are only counted.
inline constexpr int kMaxLoadRemarks = 1000;

// What a load did: the rows loaded and the first remarks, in the file's row order.
struct LoadReport {
    QString source;
    int rowsLoaded = 0;
    std::vector<LoadRemark> remarks;
    int remarksOmitted = 0; // remarks beyond kMaxLoadRemarks

    // The line that counts the remarks left out ("и ещё N"), or an empty text.
    QString omittedLine() const;

    // One line per remark, as the log and the saved report show them.
    QStringList lines() const;
    QString summary() const;
    // The summary, then every line: the saved report's text.
    QString text() const;
};

QString RemarkLine(const LoadRemark& remark);
QString RemarkColumnCaption(const LoadRemark& remark);
QString RemarkOutcome(const LoadRemark& remark);

// The remarks of a sheet just loaded into the table: values converted on the way in, and rows
// that the table's editing rules would refuse (a load keeps them as they stand).
LoadReport CheckLoadedSheet(const SheetCells& sheet, const DeviceTable& table,
                            const QString& source);
