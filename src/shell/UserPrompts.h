#pragma once

#include "tablefiles/LoadReport.h"

#include <QString>
#include <QStringList>

// Questions to the user. The window answers with dialogs; tests and the headless service
// with scripted or default answers.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    virtual bool askYesNo(const QString& caption, const QString& text) = 0;
    // The chosen file, or empty when cancelled. filter is a Qt name filter.
    virtual QString openFileName(const QString& filter) = 0;
    virtual QString saveFileName(const QString& filter) = 0;
    virtual void showMessage(const QString& text) = 0;
    // An error box with its caption; where no box can be shown, the text as a message.
    virtual void showError(const QString& caption, const QString& text) {
        (void)caption;
        showMessage(text);
    }
    // A device table load ended; its summary and remarks are already in the log.
    virtual void showLoadReport(const LoadReport& report) { (void)report; }
    // Whether the user answers in a window (and sets the settings there), not on a command line.
    virtual bool inWindow() const { return false; }
};

// Default answers: No, no file, messages dropped. Tests set the answers they need.
class ScriptedPrompts : public UserPrompts {
public:
    bool yes = false;
    QString openFile;
    QString saveFile;
    QStringList* messages = nullptr;
    std::vector<LoadReport>* reports = nullptr;
    bool window = false;

    bool askYesNo(const QString&, const QString&) override { return yes; }
    QString openFileName(const QString&) override { return openFile; }
    QString saveFileName(const QString&) override { return saveFile; }
    void showMessage(const QString& text) override {
        if (messages) messages->append(text);
    }
    void showLoadReport(const LoadReport& report) override {
        if (reports) reports->push_back(report);
    }
    bool inWindow() const override { return window; }
};
