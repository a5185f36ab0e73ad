#pragma once

#include "tablefiles/LoadReport.h"

#include <QDialog>

// The report of a device table load: the summary, and a list of every row a rule changed or
// noted with its row in the file, the column, the reason and what the load did.
class LoadReportDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoadReportDialog(LoadReport report, QWidget* parent = nullptr);

    // Writes the report as UTF-8 text; false, with the reason, when the file could not be
    // written.
    bool saveTo(const QString& path, QString* reason = nullptr) const;

private:
    void askAndSave();

    LoadReport report_;
};
