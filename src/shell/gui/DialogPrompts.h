#pragma once

#include "shell/UserPrompts.h"

class QWidget;

// Answers the station's questions with Qt dialogs over the main window.
class DialogPrompts : public UserPrompts {
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    bool askYesNo(const QString& caption, const QString& text) override;
    QString openFileName(const QString& filter) override;
    QString saveFileName(const QString& filter) override;
    void showMessage(const QString& text) override;
    void showError(const QString& caption, const QString& text) override;
    // The report's dialog when the load has remarks; a clean load is only logged.
    void showLoadReport(const LoadReport& report) override;
    bool inWindow() const override { return true; }

private:
    QWidget* parent_ = nullptr;
};
