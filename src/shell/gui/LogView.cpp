#include "shell/gui/LogView.h"

#include "shell/EventLog.h"

#include <QFontDatabase>
#include <QScrollBar>

namespace {
constexpr int kFlushIntervalMs = 50;
}

LogView::LogView(EventLog& log, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("Log"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setMaximumBlockCount(log.maxLines());
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &LogView::flushPending);
    for (const QString& line : log.lines())
        pending_.append(line);
    connect(&log, &EventLog::lineAdded, this, [this](const QString& line) {
        pending_.append(line);
        if (!flushTimer_.isActive()) flushTimer_.start();
    });
    connect(&log, &EventLog::cleared, this, [this] {
        pending_.clear();
        clear();
    });
    flushPending();
}

void LogView::flushPending() {
    if (pending_.isEmpty()) return;
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    appendPlainText(pending_.join(u'\n'));
    pending_.clear();
    if (atEnd) bar->setValue(bar->maximum());
}
