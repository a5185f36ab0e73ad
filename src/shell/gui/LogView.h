#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

class EventLog;

// The memo "Log": shows the event log, appending new lines in batches so a flood of lines
// costs one repaint per batch. Follows the end only while the user looks at the end. A filter
// text shows only the lines that contain it.
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(EventLog& log, QWidget* parent = nullptr);

    // Shows what waits now (tests and screenshots).
    void flushPending();
    // Only lines containing text (any case) are shown; empty shows every line.
    void setFilter(const QString& text);

private:
    void add(const QString& line);

    EventLog& log_;
    QString filter_;
    QStringList pending_;
    QTimer flushTimer_;
};
