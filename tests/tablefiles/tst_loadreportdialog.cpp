/*
 * Builds the dialog from a hand-made report and compares what the user sees and saves with exact
 * texts. The table cells are read back row by row, and the saved file is compared as a whole. A
 * second dialog then covers a report with more remarks than it keeps.
 */
#include "tablefiles/gui/LoadReportDialog.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

class TestLoadReportDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsEveryRemark();
};

void TestLoadReportDialog::listsEveryRemark() {
    LoadReport report;
    report.source = QStringLiteral("/tmp/t.csv");
    report.rowsLoaded = 3000;
    // Row 0 with column -1 stands for the whole sheet: its first two cells stay blank and the
    // saved line begins with "Лист". Columns count from 0, so 1 is shown as "MAC-адрес" and 2 as
    // "Адрес".
    report.remarks = {
        {0, -1, QStringLiteral("столбцы после G не загружены"), LoadOutcome::Skipped},
        {4, 1, QStringLiteral("MAC-адрес не в виде"), LoadOutcome::AsIs},
        {17, 2, QStringLiteral("текст \" 7 \" взят как число 7"), LoadOutcome::Changed}};
    LoadReportDialog dialog(report);
    QCOMPARE(dialog.findChild<QLabel*>("lReportSummary")->text(), report.summary());
    auto* list = dialog.findChild<QTableWidget*>("tvReport");
    QCOMPARE(list->rowCount(), 3);
    const auto row = [list](int r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->item(r, c)->text();
        return cells;
    };
    QCOMPARE(row(0), (QStringList{"", "", "столбцы после G не загружены", "не загружено"}));
    QCOMPARE(row(1), (QStringList{"4", "MAC-адрес", "MAC-адрес не в виде", "загружено как есть"}));
    QCOMPARE(row(2),
             (QStringList{"17", "Адрес", "текст \" 7 \" взят как число 7", "значение изменено"}));
    QCOMPARE(dialog.findChild<QPushButton*>("bSaveReport")->text(), "Сохранить отчёт");

    QTemporaryDir dir;
    QVERIFY(dialog.saveTo(dir.filePath("report.txt")));
    QFile saved(dir.filePath("report.txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()),
             report.summary() +
                 "\nЛист: столбцы после G не загружены; не загружено"
                 "\nСтрока 4, столбец \"MAC-адрес\": MAC-адрес не в виде; загружено как есть"
                 "\nСтрока 17, столбец \"Адрес\": текст \" 7 \" взят как число 7; значение "
                 "изменено\n");
    // A folder that does not exist must be reported by the return value.
    QVERIFY(!dialog.saveTo(dir.filePath("no/such/folder/report.txt")));
    // With nothing omitted the label is not created at all, rather than left empty.
    QVERIFY(!dialog.findChild<QLabel*>("lReportOmitted"));

    // Remarks past those kept are counted under the list.
    report.remarksOmitted = 7;
    LoadReportDialog longer(report);
    // The 7 omitted remarks add no rows: the table still holds the 3 kept.
    QCOMPARE(longer.findChild<QTableWidget*>("tvReport")->rowCount(), 3);
    QCOMPARE(longer.findChild<QLabel*>("lReportOmitted")->text(), "и ещё 7");
}

QTEST_MAIN(TestLoadReportDialog)
#include "tst_loadreportdialog.moc"
