#include "shell/gui/DialogPrompts.h"

#include <QFileDialog>
#include <QMessageBox>

bool DialogPrompts::askYesNo(const QString& caption, const QString& text) {
    return QMessageBox::question(parent_, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString DialogPrompts::openFileName(const QString& filter) {
    return QFileDialog::getOpenFileName(parent_, QString(), QString(), filter);
}

QString DialogPrompts::saveFileName(const QString& filter) {
    return QFileDialog::getSaveFileName(parent_, QString(), QString(), filter);
}

void DialogPrompts::showMessage(const QString& text) {
    QMessageBox::warning(parent_, QString(), text);
}

void DialogPrompts::showError(const QString& caption, const QString& text) {
    QMessageBox::critical(parent_, caption, text);
}
