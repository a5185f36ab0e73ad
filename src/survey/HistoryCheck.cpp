/*
 * Runs SQLite's quick check on a worker thread started by the constructor. work() leaves its
 * answer in result_ under the mutex and queues deliver() on the object's own thread, where done()
 * is emitted. wait() joins the worker and delivers at once, and the destructor interrupts a
 * running check before joining.
 */
#include "survey/HistoryCheck.h"

#include <sqlite3.h>

HistoryCheck::HistoryCheck(const QString& path, QObject* parent)
    : QObject(parent), thread_([this, path] { work(path); }) {}

HistoryCheck::~HistoryCheck() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Interrupting under the mutex keeps the connection alive during the call, as work()
        // clears handle_ under the same mutex before closing it.
        if (handle_) sqlite3_interrupt(handle_);
    }
    if (thread_.joinable()) thread_.join();
}

void HistoryCheck::work(const QString& path) {
    sqlite3* db = nullptr;
    QString result;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        result = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    } else {
        // A writer of the program's own may hold the file for a moment.
        sqlite3_busy_timeout(db, 10000);
        {
            std::lock_guard lock(mutex_);
            // If destruction began before the file was open, handle_ stays null and the check is
            // skipped.
            handle_ = stopping_ ? nullptr : db;
        }
        sqlite3_stmt* statement = nullptr;
        if (handle_ &&
            sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr) == SQLITE_OK) {
            // The first row is "ok" or the first of the problems found.
            if (sqlite3_step(statement) == SQLITE_ROW)
                result = QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            else
                result = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(statement);
        } else {
            result = QString::fromUtf8(sqlite3_errmsg(db));
        }
        std::lock_guard lock(mutex_);
        handle_ = nullptr;
    }
    sqlite3_close(db);
    {
        std::lock_guard lock(mutex_);
        result_ = result;
    }
    QMetaObject::invokeMethod(this, &HistoryCheck::deliver, Qt::QueuedConnection);
}

void HistoryCheck::wait() {
    if (thread_.joinable()) thread_.join();
    deliver();
}

void HistoryCheck::deliver() {
    // Both wait() and the queued call can arrive here; the second finds finished_ set and emits
    // nothing.
    if (finished_) return;
    QString result;
    {
        std::lock_guard lock(mutex_);
        result = result_;
    }
    finished_ = true;
    Q_EMIT done(result);
}
