/*
 * Puts the station's questions and messages into modal Qt dialogs over parent_, so each call
 * returns only after the user has closed the dialog.
 */
#include "shell/gui/DialogPrompts.h"

#include "tablefiles/gui/LoadReportDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

bool DialogPrompts::askYesNo(const QString& caption, const QString& text) {
    // Only a press on Yes gives true; closing the box counts as No.
    return QMessageBox::question(parent_, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString DialogPrompts::openFileName(const QString& filter) {
    return QFileDialog::getOpenFileName(parent_, QString(), QString(), filter);
}

QString DialogPrompts::saveFileName(const QString& filter) {
    QString chosen;
    QString path = QFileDialog::getSaveFileName(parent_, QString(), QString(), filter, &chosen);
    // A name typed without extension takes the first one of the chosen filter.
    static const QRegularExpression firstSuffix(QStringLiteral("\\*\\.(\\w+)"));
    // With the filter "Tables (*.xls *.xlsx)" the typed name "north" becomes "north.xls", while
    // "north.csv" stays as typed. A cancelled dialog gives an empty path, which must stay empty
    // because callers read it as a cancel.
    if (const auto match = firstSuffix.match(chosen);
        !path.isEmpty() && QFileInfo(path).suffix().isEmpty() && match.hasMatch())
        path += u'.' + match.captured(1);
    return path;
}

void DialogPrompts::showMessage(const QString& text) {
    QMessageBox::warning(parent_, QString(), text);
}

void DialogPrompts::showError(const QString& caption, const QString& text) {
    QMessageBox::critical(parent_, caption, text);
}

void DialogPrompts::showLoadReport(const LoadReport& report) {
    if (report.remarks.empty()) return;
    LoadReportDialog dialog(report, parent_);
    dialog.exec();
}
