/*
 * Shows the event log in a text box, gathering lines in pending_ until a timer or a direct call
 * appends them in one go. The constructor and setFilter fill pending_ from the stored log, and add
 * fills it from new lines.
 */
#include "shell/gui/LogView.h"

#include "base/EventLog.h"

#include <QFontDatabase>
#include <QScrollBar>

namespace {
constexpr int kFlushIntervalMs = 50;
}

LogView::LogView(EventLog& log, QWidget* parent) : QPlainTextEdit(parent), log_(log) {
    setObjectName(QStringLiteral("Log"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The same limit as the log's, so the box drops its oldest lines and does not grow without
    // end.
    setMaximumBlockCount(log.maxLines());
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &LogView::flushPending);
    for (const QString& line : log.lines())
        pending_.append(line);
    connect(&log, &EventLog::lineAdded, this, &LogView::add);
    connect(&log, &EventLog::cleared, this, [this] {
        pending_.clear();
        clear();
    });
    flushPending();
}

void LogView::add(const QString& line) {
    if (!filter_.isEmpty() && !line.contains(filter_, Qt::CaseInsensitive)) return;
    pending_.append(line);
    // A running timer is not restarted; otherwise a steady stream of lines would keep putting the
    // flush off.
    if (!flushTimer_.isActive()) flushTimer_.start();
}

void LogView::setFilter(const QString& text) {
    if (text == filter_) return;
    filter_ = text;
    // The view is rebuilt from the stored log, so waiting lines would appear twice if kept.
    pending_.clear();
    clear();
    for (const QString& line : log_.lines())
        if (filter_.isEmpty() || line.contains(filter_, Qt::CaseInsensitive)) pending_.append(line);
    flushPending();
}

void LogView::flushPending() {
    if (pending_.isEmpty()) return;
    QScrollBar* bar = verticalScrollBar();
    // Read before the append, which moves the maximum.
    const bool atEnd = bar->value() == bar->maximum();
    appendPlainText(pending_.join(u'\n'));
    pending_.clear();
    if (atEnd) bar->setValue(bar->maximum());
}
