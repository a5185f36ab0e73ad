/*
 * Readings wait in memory in `batch_`, are written to SQLite as one transaction, and are read back
 * by SQL through the same named Qt connection. add() arms a zero-delay timer, flush() hands the
 * batch to BatchWriter, and on success the signal stored() carries the last poll's id. open() has
 * to succeed first: until then, and again after a failure, `open_` is false, so writes are dropped
 * and queries come back empty. One read becomes a row in `polls` plus a row in `readings` for each
 * value, with names and units kept apart in `registers`.
 */
#include "readings/ReadingsStore.h"

#include "base/CsvText.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <sqlite3.h>

namespace {
// Must match the user_version set at the end of `kSchema`; open() refuses a file whose number is
// higher.
constexpr int kSchemaVersion = 1;
constexpr int kPruneEveryMs = 3600 * 1000;
// 64-bit on purpose: 35 days are 3,024,000,000 ms, more than a 32-bit int holds.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Run in this order inside one transaction. The version is set last and rolls back with the rest,
// so a half-made file never looks like a finished store.
const char* const kSchema[] = {
    "CREATE TABLE polls(id INTEGER PRIMARY KEY, sn TEXT NOT NULL, address INTEGER, "
    "grp TEXT, t INTEGER NOT NULL)",
    // A poll's values lie together, in the order read.
    "CREATE TABLE readings(poll INTEGER NOT NULL REFERENCES polls(id) ON DELETE CASCADE, "
    "seq INTEGER NOT NULL, register INTEGER NOT NULL, value REAL, "
    "PRIMARY KEY(poll, seq)) WITHOUT ROWID",
    // Each register name and unit once, so a value's row is a few numbers.
    "CREATE TABLE registers(id INTEGER PRIMARY KEY, name TEXT NOT NULL, unit TEXT NOT NULL, "
    "UNIQUE(name, unit))",
    "CREATE INDEX polls_t ON polls(t)",
    "CREATE INDEX polls_sn_t ON polls(sn, t)",
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value)",
    "PRAGMA user_version=1",
};
} // namespace

ReadingsStore::ReadingsStore(QObject* parent) : QObject(parent) {
    static std::atomic<int> serial{0};
    // Qt's connection names are shared by the whole process, and adding a name again replaces the
    // old connection, so every store takes its own number.
    connection_ = QStringLiteral("readings-%1").arg(++serial);
    flush_.setSingleShot(true);
    connect(&flush_, &QTimer::timeout, this, &ReadingsStore::flush);
    // Only the interval is set here; open() starts the timer once there is a file to prune.
    prune_.setInterval(kPruneEveryMs);
    connect(&prune_, &QTimer::timeout, this, &ReadingsStore::prune);
}

ReadingsStore::~ReadingsStore() {
    close();
}

// May be called repeatedly, and also after a failed open(), whose connection is still registered
// and gets dropped here.
void ReadingsStore::close() {
    registerIds_.clear();
    // Must come while `open_` is true and the connection exists, or the waiting readings could not
    // be written.
    if (open_) flush();
    open_ = false;
    prune_.stop();
    if (!QSqlDatabase::contains(connection_)) return;
    QSqlDatabase::database(connection_, false).close();
    // Qt wants no live QSqlDatabase or query on a connection being removed; the temporary object
    // above is already gone by now.
    QSqlDatabase::removeDatabase(connection_);
}

// Reports the first failure after an open() and stays quiet on later ones, since `failed_` is
// reset only there. Clearing `open_` turns the other methods into no-ops, while the connection
// itself stays until close().
void ReadingsStore::fail(const QString& what, const QString& reason) {
    if (!failed_ && report_)
        report_(QStringLiteral(" Хранилище показаний недоступно (%1): %2. Опрос продолжается без "
                               "сохранения показаний; файл %3 не изменен")
                    .arg(what, reason, path_));
    failed_ = true;
    open_ = false;
}

// Closes the previous file first, then checks the new one before changing anything in it. A file
// is accepted if it is empty or carries a schema version no higher than ours.
bool ReadingsStore::open(const QString& path, int retentionDays) {
    close();
    path_ = path;
    failed_ = false;
    retentionDays_ = retentionDays;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path);
    if (!db.isValid() || !db.open()) {
        fail(QStringLiteral("не удалось открыть базу"), db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA trusted_schema=OFF"));
    // SQLite opens files lazily, so this is where a file that is not a database first shows
    // itself.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        fail(QStringLiteral("база повреждена"), q.lastError().text());
        return false;
    }
    const int version = q.value(0).toInt();
    q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    // If the count fails, -1 also differs from 0, so a file without a version is then refused
    // rather than given our tables.
    const int objects = q.next() ? q.value(0).toInt() : -1;
    if (version > kSchemaVersion) {
        fail(QStringLiteral("база создана более новой версией программы"),
             QStringLiteral("версия схемы %1").arg(version));
        return false;
    }
    // Version 0 with no objects is a new file; version 0 with objects is some other database,
    // which must not receive our tables.
    if (version == 0 && objects != 0) {
        fail(QStringLiteral("файл не является хранилищем показаний"),
             QStringLiteral("нет версии схемы"));
        return false;
    }
    // Comes after the checks because switching to WAL writes to the file, and a refused file has
    // to stay unchanged.
    q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    if (version == 0) {
        db.transaction();
        for (const char* statement : kSchema)
            if (!q.exec(QLatin1StringView(statement))) {
                db.rollback();
                fail(QStringLiteral("не удалось создать базу"), q.lastError().text());
                return false;
            }
        db.commit();
    }
    // Set before prune(), which returns at once while the store is closed.
    open_ = true;
    prune();
    prune_.start();
    return true;
}

// The timer is started only if idle, so all readings added during one event share one transaction.
// It needs a running event loop; otherwise flush() must be called directly.
void ReadingsStore::add(const MeterReading& reading) {
    if (!open_) return;
    batch_.push_back(reading);
    if (!flush_.isActive()) flush_.start(0);
}

// With nothing waiting, the result just tells whether the store is usable.
bool ReadingsStore::flush() {
    flush_.stop();
    if (!open_ || batch_.empty()) return open_;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // A cycle of a large site is tens of thousands of values: written through SQLite itself,
    // beneath Qt's connection, with statements prepared once.
    auto* handle = *static_cast<sqlite3**>(db.driver()->handle().data());
    // The writer and its statements live for this one batch, while `registerIds_` outlives it and
    // spares later batches the register lookups.
    BatchWriter writer(handle, registerIds_);
    const qint64 lastId = writer.write(batch_);
    if (lastId < 0) {
        fail(QStringLiteral("ошибка записи"), writer.error());
        return false;
    }
    // Cleared before the signal, so a directly connected slot that calls add() or flush() does not
    // write these readings a second time.
    batch_.clear();
    Q_EMIT stored(lastId);
    return true;
}

// `where` and `tail` become part of the SQL text and apply to `polls` alone; `values` fill the
// question marks in order. A LIMIT therefore counts polls: a limit of 2 with three values each
// yields six rows and two readings. A poll without values drops out in the join.
std::vector<StoredReading> ReadingsStore::select(const QString& where, const QVariantList& values,
                                                 const QString& tail) {
    std::vector<StoredReading> out;
    if (!open_) return out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    // The polls chosen first, then their values, in one pass.
    q.prepare(QStringLiteral("SELECT p.id, p.sn, p.address, p.grp, p.t, g.name, r.value, g.unit "
                             "FROM (SELECT * FROM polls WHERE ") +
              where + QStringLiteral(" ") + tail +
              QStringLiteral(") p JOIN readings r ON r.poll = p.id JOIN registers g ON g.id = "
                             "r.register ORDER BY p.id, r.seq"));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec()) return out;
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        // Rows are sorted by poll id, so a new id starts a new reading: ids 7, 7, 8 give one
        // reading with two values and one with a single value.
        if (out.empty() || out.back().id != id)
            out.push_back({id,
                           {q.value(1).toString(),
                            q.value(2).toInt(),
                            q.value(3).toString(),
                            q.value(4).toLongLong(),
                            {}}});
        out.back().reading.values.push_back(
            {q.value(5).toString(), q.value(6).toDouble(), q.value(7).toString()});
    }
    return out;
}

// The bound is exclusive, so passing the last id already handled continues with the next one.
std::vector<StoredReading> ReadingsStore::after(qint64 after, int limit) {
    return select(QStringLiteral("id > ?"), {after},
                  QStringLiteral("ORDER BY id LIMIT %1").arg(limit));
}

// Both ends are included, and the order is by id, that is, the order of writing.
std::vector<MeterReading> ReadingsStore::between(qint64 fromMs, qint64 toMs) {
    std::vector<MeterReading> out;
    for (StoredReading& r :
         select(QStringLiteral("t >= ? AND t <= ?"), {fromMs, toMs}, QStringLiteral("ORDER BY id")))
        out.push_back(std::move(r.reading));
    return out;
}

// The highest id stands for the latest. A meter polled in two groups gives two readings, each
// holding its own group's values.
std::vector<MeterReading> ReadingsStore::latest() {
    std::vector<MeterReading> out;
    for (StoredReading& r : select(
             QStringLiteral("id IN (SELECT max(id) FROM polls GROUP BY sn, grp)"), {}, QString()))
        out.push_back(std::move(r.reading));
    return out;
}

// Queries directly instead of through select(), because it filters by register name and needs two
// columns. The unit is not compared, so values of one name stored under different units come back
// together.
std::vector<std::pair<qint64, double>> ReadingsStore::series(const QString& sn, const QString& name,
                                                             qint64 fromMs, qint64 toMs) {
    std::vector<std::pair<qint64, double>> out;
    if (!open_) return out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT p.t, r.value FROM polls p JOIN readings r ON r.poll = p.id "
                             "JOIN registers g ON g.id = r.register "
                             "WHERE p.sn = ? AND p.t >= ? AND p.t <= ? AND g.name = ? "
                             "ORDER BY p.t"));
    q.bindValue(0, sn);
    q.bindValue(1, fromMs);
    q.bindValue(2, toMs);
    q.bindValue(3, name);
    if (!q.exec()) return out;
    while (q.next())
        out.emplace_back(q.value(0).toLongLong(), q.value(1).toDouble());
    return out;
}

// 0 when closed or nothing is recorded yet; passed to after(), that starts from the first reading,
// as ids begin at 1.
qint64 ReadingsStore::published() {
    if (!open_) return 0;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'published'"));
    return q.next() ? q.value(0).toLongLong() : 0;
}

void ReadingsStore::setPublished(qint64 id) {
    if (!open_) return;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // `key` is the primary key, so the previous number is replaced and one row remains.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('published', ?)"));
    q.bindValue(0, id);
    q.exec();
}

// Deletes from `polls` only; the values follow through ON DELETE CASCADE.
void ReadingsStore::prune() {
    if (!open_) return;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("DELETE FROM polls WHERE t < ?"));
    q.bindValue(0, QDateTime::currentMSecsSinceEpoch() - retentionDays_ * kDayMs);
    q.exec();
}

ReadingsStore::BatchWriter::BatchWriter(sqlite3* db, RegisterIds& ids) : db_(db), ids_(ids) {
    const auto prepare = [this](const char* sql, sqlite3_stmt** statement) {
        return sqlite3_prepare_v2(db_, sql, -1, statement, nullptr) == SQLITE_OK;
    };
    // Stops at the first statement that fails to prepare, so its message is still the connection's
    // last error when write() asks for it. The later pointers stay null.
    ok_ = prepare("INSERT INTO polls(sn, address, grp, t) VALUES(?,?,?,?)", &poll_) &&
          prepare("INSERT INTO readings(poll, seq, register, value) VALUES(?,?,?,?)", &value_) &&
          prepare("INSERT OR IGNORE INTO registers(name, unit) VALUES(?,?)", &addRegister_) &&
          prepare("SELECT id FROM registers WHERE name = ? AND unit = ?", &findRegister_);
}

// Finalizing a null statement does nothing, so a partly prepared writer needs no special case. The
// database handle belongs to Qt's connection and is left open.
ReadingsStore::BatchWriter::~BatchWriter() {
    sqlite3_finalize(poll_);
    sqlite3_finalize(value_);
    sqlite3_finalize(addRegister_);
    sqlite3_finalize(findRegister_);
}

// All or nothing: any failed bind, step or commit rolls the whole batch back and returns -1.
qint64 ReadingsStore::BatchWriter::write(const std::vector<MeterReading>& batch) {
    // The texts live in the batch until the statement has run: bound where they are.
    const auto text = [](sqlite3_stmt* statement, int at, const QString& value) {
        // The length is in bytes, two per UTF-16 unit: a three-letter unit takes 6.
        return sqlite3_bind_text16(statement, at, value.utf16(), int(value.size() * 2),
                                   SQLITE_STATIC) == SQLITE_OK;
    };
    const auto step = [](sqlite3_stmt* statement) {
        const bool done = sqlite3_step(statement) == SQLITE_DONE;
        // A reset makes the statement ready for its next row but keeps the old bindings, so
        // callers bind every parameter again.
        sqlite3_reset(statement);
        return done;
    };
    // Looks in the cache, then inserts the pair if it is new and selects its id. The select is
    // needed because an ignored insert yields no id for a pair already in the file.
    const auto registerId = [&](const ReadingValue& v) -> qint64 {
        const auto known = ids_.constFind({v.name, v.unit});
        if (known != ids_.cend()) return *known;
        if (!text(addRegister_, 1, v.name) || !text(addRegister_, 2, v.unit) ||
            !step(addRegister_) || !text(findRegister_, 1, v.name) ||
            !text(findRegister_, 2, v.unit) || sqlite3_step(findRegister_) != SQLITE_ROW) {
            sqlite3_reset(findRegister_);
            return -1;
        }
        // Read before the reset, which discards the row.
        const qint64 id = sqlite3_column_int64(findRegister_, 0);
        sqlite3_reset(findRegister_);
        ids_.insert({v.name, v.unit}, id);
        return id;
    };
    if (!ok_ || sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        return -1;
    }
    qint64 lastId = 0;
    bool ok = true;
    for (const MeterReading& r : batch) {
        ok = text(poll_, 1, r.sn) && sqlite3_bind_int(poll_, 2, r.address) == SQLITE_OK &&
             text(poll_, 3, r.group) && sqlite3_bind_int64(poll_, 4, r.timeMs) == SQLITE_OK &&
             step(poll_);
        if (!ok) break;
        // Taken before the values are written: registerId() and the value inserts may change the
        // connection's last row id.
        lastId = sqlite3_last_insert_rowid(db_);
        // Numbers the values from 0 within each poll, which keeps the primary key unique and the
        // order as read.
        int seq = 0;
        for (const ReadingValue& v : r.values) {
            const qint64 id = registerId(v);
            ok = id >= 0 && sqlite3_bind_int64(value_, 1, lastId) == SQLITE_OK &&
                 sqlite3_bind_int(value_, 2, seq++) == SQLITE_OK &&
                 sqlite3_bind_int64(value_, 3, id) == SQLITE_OK &&
                 sqlite3_bind_double(value_, 4, v.value) == SQLITE_OK && step(value_);
            if (!ok) break;
        }
        if (!ok) break;
    }
    if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return lastId;
    // Fetched before ROLLBACK, which would overwrite the message.
    error_ = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    ids_.clear(); // registers added in the batch went with it
    return -1;
}

// Repeats the poll's fields on each value's line; a reading without values adds no line.
QByteArray ReadingsCsv(const std::vector<MeterReading>& readings) {
    QByteArray out =
        CsvLine({QStringLiteral("time"), QStringLiteral("sn"), QStringLiteral("address"),
                 QStringLiteral("group"), QStringLiteral("name"), QStringLiteral("value"),
                 QStringLiteral("unit")});
    for (const MeterReading& r : readings) {
        // Written in UTC with milliseconds, so the text does not depend on the machine's time
        // zone.
        const QString time =
            QDateTime::fromMSecsSinceEpoch(r.timeMs).toOffsetFromUtc(0).toString(Qt::ISODateWithMs);
        // 15 significant digits keep 0.1 as 0.1, where 17 would show binary rounding noise.
        for (const ReadingValue& v : r.values)
            out += CsvLine({time, r.sn, QString::number(r.address), r.group, v.name,
                            QString::number(v.value, 'g', 15), v.unit});
    }
    return out;
}
