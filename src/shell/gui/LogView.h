#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

class EventLog;

// The memo "Log": shows the event log, appending new lines in batches so a flood of lines
// costs one repaint per batch. Follows the end only while the user looks at the end.
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(EventLog& log, QWidget* parent = nullptr);

    // Shows what waits now (tests and screenshots).
    void flushPending();

private:
    QStringList pending_;
    QTimer flushTimer_;
};
