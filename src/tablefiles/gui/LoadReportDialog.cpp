/*
 * Shows a finished load report and lets the user save it. The constructor keeps its own report and
 * builds the summary, the list and the buttons from it once; nothing is refreshed later. Saving
 * goes from the button through askAndSave, which asks for a path, to saveTo, which writes the
 * report's own text and not the cells of the list.
 */
#include "tablefiles/gui/LoadReportDialog.h"

#include "base/FileBytes.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 900;
constexpr int kHeight = 480;
} // namespace

LoadReportDialog::LoadReportDialog(LoadReport report, QWidget* parent)
    : QDialog(parent), report_(std::move(report)) {
    setObjectName(QStringLiteral("LoadReportDialog"));
    setWindowTitle(QStringLiteral("Отчёт о загрузке таблицы соответствия"));
    resize(kWidth, kHeight);

    auto* summary = new QLabel(report_.summary());
    summary->setObjectName(QStringLiteral("lReportSummary"));
    summary->setWordWrap(true);

    auto* list = new QTableWidget(int(report_.remarks.size()), 4);
    list->setObjectName(QStringLiteral("tvReport"));
    list->setHorizontalHeaderLabels({QStringLiteral("Строка"), QStringLiteral("Столбец"),
                                     QStringLiteral("Причина"), QStringLiteral("Итог")});
    list->verticalHeader()->hide();
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setWordWrap(false);
    for (int r = 0; r < int(report_.remarks.size()); ++r) {
        const LoadRemark& remark = report_.remarks[size_t(r)];
        // A fileRow of 0 or less leaves the first cell blank: 17 shows as 17, 0 as nothing. The
        // order of the cells must match the header labels set above.
        const QStringList cells{remark.fileRow > 0 ? QString::number(remark.fileRow) : QString(),
                                RemarkColumnCaption(remark), remark.reason, RemarkOutcome(remark)};
        for (int c = 0; c < int(cells.size()); ++c)
            list->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // Sizes are taken from the cells, so this runs after the loop has filled them; column 2, the
    // reason, then takes the width left over.
    list->resizeColumnsToContents();
    list->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);

    auto* buttons = new QDialogButtonBox;
    // ActionRole does not make the box emit accepted, so saving has its own clicked connection and
    // leaves the dialog open.
    QPushButton* save =
        buttons->addButton(QStringLiteral("Сохранить отчёт"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("bSaveReport"));
    QPushButton* close =
        buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("bCloseReport"));
    connect(save, &QPushButton::clicked, this, &LoadReportDialog::askAndSave);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    // Created on the dialog, the layout makes it the parent of the widgets added below, which is
    // what deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(list, 1);
    if (report_.remarksOmitted > 0) {
        auto* omitted = new QLabel(report_.omittedLine());
        omitted->setObjectName(QStringLiteral("lReportOmitted"));
        layout->addWidget(omitted);
    }
    layout->addWidget(buttons);
}

bool LoadReportDialog::saveTo(const QString& path, QString* reason) const {
    return WriteWholeFile(path, report_.text().toUtf8(), reason);
}

void LoadReportDialog::askAndSave() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить отчёт"),
                                                      QString(), QStringLiteral("Текст (*.txt)"));
    QString reason;
    // An empty path means the user cancelled, so nothing is written or reported. Both values go
    // into one arg call, so a %2 inside the path is not replaced.
    if (!path.isEmpty() && !saveTo(path, &reason))
        QMessageBox::warning(this, QString(),
                             QStringLiteral("Не удалось сохранить отчёт в файл \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(path), reason));
}
