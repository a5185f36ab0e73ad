#pragma once

#include "readings/MeterReading.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A reading as stored: its number orders the readings, and the MQTT publisher's progress is
// the number of the last one the broker took.
struct StoredReading {
    qint64 id = 0;
    MeterReading reading;
};

// The readings in SQLite ("readings.db" in the settings folder), one row per value. Readings are
// written together, a batch at a time, and kept for `retentionDays`. A file that cannot be
// opened or is damaged is reported once and left as it is; polling goes on without the store.
class ReadingsStore : public QObject {
    Q_OBJECT
public:
    explicit ReadingsStore(QObject* parent = nullptr);
    ~ReadingsStore() override;

    // Opens the file (made when missing); false when it is unusable, as reported.
    bool open(const QString& path, int retentionDays);
    void close();
    bool available() const { return open_; }
    void setReport(std::function<void(const QString&)> report) { report_ = std::move(report); }

    // Joins the next batch, written at once after the current event.
    void add(const MeterReading& reading);
    // Writes the waiting batch now.
    bool flush();
    // Readings after the one numbered `after`, oldest first, at most `limit`.
    std::vector<StoredReading> after(qint64 after, int limit);
    // A meter's value of that name between the times (ms since the epoch), oldest first.
    std::vector<std::pair<qint64, double>> series(const QString& sn, const QString& name,
                                                  qint64 fromMs, qint64 toMs);
    // Every reading between the times, oldest first.
    std::vector<MeterReading> between(qint64 fromMs, qint64 toMs);
    // The latest reading of each meter and group.
    std::vector<MeterReading> latest();
    // Kept across runs: the last reading the MQTT broker took.
    qint64 published();
    void setPublished(qint64 id);
    // Drops readings older than the retention.
    void prune();

Q_SIGNALS:
    // Readings were written, the newest numbered `lastId`.
    void stored(qint64 lastId);

private:
    // Writes a batch in one transaction; the number of the last reading, or -1 and error().
    // The id of each register name and unit already in the file.
    using RegisterIds = QHash<std::pair<QString, QString>, qint64>;
    class BatchWriter {
    public:
        BatchWriter(sqlite3* db, RegisterIds& ids);
        ~BatchWriter();
        qint64 write(const std::vector<MeterReading>& batch);
        const QString& error() const { return error_; }

    private:
        sqlite3* db_;
        sqlite3_stmt* poll_ = nullptr;
        sqlite3_stmt* value_ = nullptr;
        sqlite3_stmt* addRegister_ = nullptr;
        sqlite3_stmt* findRegister_ = nullptr;
        RegisterIds& ids_;
        bool ok_ = false;
        QString error_;
    };

    void fail(const QString& what, const QString& reason);
    std::vector<StoredReading> select(const QString& where, const QVariantList& values,
                                      const QString& tail);

    QString connection_;
    QString path_;
    bool open_ = false;
    bool failed_ = false;
    int retentionDays_ = 35;
    std::vector<MeterReading> batch_;
    RegisterIds registerIds_;
    QTimer flush_;
    QTimer prune_;
    std::function<void(const QString&)> report_;
};

// "--run readings-export" and "--run read-meters --out": the readings as CSV, one value a line.
QByteArray ReadingsCsv(const std::vector<MeterReading>& readings);
