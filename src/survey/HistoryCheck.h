#pragma once

#include <QObject>
#include <QString>
#include <mutex>
#include <thread>

struct sqlite3;

// SQLite's quick integrity check of a file on a thread of its own: on a large history it reads
// every page, seconds the start-up should not wait for. Read-only; stopped when destroyed.
class HistoryCheck : public QObject {
    Q_OBJECT
public:
    explicit HistoryCheck(const QString& path, QObject* parent = nullptr);
    ~HistoryCheck() override;

    bool finished() const { return finished_; }
    // Blocks until the check has ended and done() was emitted.
    void wait();

Q_SIGNALS:
    // "ok", or what the check found. Emitted once.
    void done(const QString& result);

private:
    void work(const QString& path);
    void deliver();

    std::mutex mutex_; // guards the three below
    sqlite3* handle_ = nullptr;
    bool stopping_ = false;
    QString result_;
    bool finished_ = false;
    std::thread thread_;
};
