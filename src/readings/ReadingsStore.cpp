#include "readings/ReadingsStore.h"

#include "base/CsvText.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace {
constexpr int kSchemaVersion = 1;
constexpr int kPruneEveryMs = 3600 * 1000;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

const char* const kSchema[] = {
    "CREATE TABLE polls(id INTEGER PRIMARY KEY, sn TEXT NOT NULL, address INTEGER, "
    "grp TEXT, t INTEGER NOT NULL)",
    "CREATE TABLE readings(poll INTEGER NOT NULL REFERENCES polls(id) ON DELETE CASCADE, "
    "name TEXT NOT NULL, value REAL, unit TEXT)",
    "CREATE INDEX readings_poll ON readings(poll)",
    "CREATE INDEX polls_t ON polls(t)",
    "CREATE INDEX polls_sn_t ON polls(sn, t)",
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value)",
    "PRAGMA user_version=1",
};
} // namespace

ReadingsStore::ReadingsStore(QObject* parent) : QObject(parent) {
    static std::atomic<int> serial{0};
    connection_ = QStringLiteral("readings-%1").arg(++serial);
    flush_.setSingleShot(true);
    connect(&flush_, &QTimer::timeout, this, &ReadingsStore::flush);
    prune_.setInterval(kPruneEveryMs);
    connect(&prune_, &QTimer::timeout, this, &ReadingsStore::prune);
}

ReadingsStore::~ReadingsStore() {
    close();
}

void ReadingsStore::close() {
    if (open_) flush();
    open_ = false;
    prune_.stop();
    if (!QSqlDatabase::contains(connection_)) return;
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

void ReadingsStore::fail(const QString& what, const QString& reason) {
    if (!failed_ && report_)
        report_(QStringLiteral(" Хранилище показаний недоступно (%1): %2. Опрос продолжается без "
                               "сохранения показаний; файл %3 не изменен")
                    .arg(what, reason, path_));
    failed_ = true;
    open_ = false;
}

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
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        fail(QStringLiteral("база повреждена"), q.lastError().text());
        return false;
    }
    const int version = q.value(0).toInt();
    q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    const int objects = q.next() ? q.value(0).toInt() : -1;
    if (version > kSchemaVersion) {
        fail(QStringLiteral("база создана более новой версией программы"),
             QStringLiteral("версия схемы %1").arg(version));
        return false;
    }
    if (version == 0 && objects != 0) {
        fail(QStringLiteral("файл не является хранилищем показаний"),
             QStringLiteral("нет версии схемы"));
        return false;
    }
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
    open_ = true;
    prune();
    prune_.start();
    return true;
}

void ReadingsStore::add(const MeterReading& reading) {
    if (!open_) return;
    batch_.push_back(reading);
    if (!flush_.isActive()) flush_.start(0);
}

bool ReadingsStore::flush() {
    flush_.stop();
    if (!open_ || batch_.empty()) return open_;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery poll(db);
    QSqlQuery value(db);
    db.transaction();
    bool ok =
        poll.prepare(QStringLiteral("INSERT INTO polls(sn, address, grp, t) VALUES(?,?,?,?)")) &&
        value.prepare(
            QStringLiteral("INSERT INTO readings(poll, name, value, unit) VALUES(?,?,?,?)"));
    qint64 lastId = 0;
    for (const MeterReading& r : batch_) {
        if (!ok) break;
        poll.bindValue(0, r.sn);
        poll.bindValue(1, r.address);
        poll.bindValue(2, r.group);
        poll.bindValue(3, r.timeMs);
        ok = poll.exec();
        lastId = poll.lastInsertId().toLongLong();
        for (const ReadingValue& v : r.values) {
            if (!ok) break;
            value.bindValue(0, lastId);
            value.bindValue(1, v.name);
            value.bindValue(2, v.value);
            value.bindValue(3, v.unit);
            ok = value.exec();
        }
    }
    if (!ok || !db.commit()) {
        const QString error =
            (!ok ? (poll.lastError().isValid() ? poll.lastError() : value.lastError())
                 : db.lastError())
                .text();
        db.rollback();
        fail(QStringLiteral("ошибка записи"), error);
        return false;
    }
    batch_.clear();
    Q_EMIT stored(lastId);
    return true;
}

std::vector<StoredReading> ReadingsStore::select(const QString& where, const QVariantList& values,
                                                 const QString& tail) {
    std::vector<StoredReading> out;
    if (!open_) return out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    // The polls chosen first, then their values, in one pass.
    q.prepare(QStringLiteral("SELECT p.id, p.sn, p.address, p.grp, p.t, r.name, r.value, r.unit "
                             "FROM (SELECT * FROM polls WHERE ") +
              where + QStringLiteral(" ") + tail +
              QStringLiteral(") p JOIN readings r ON r.poll = p.id ORDER BY p.id, r.rowid"));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec()) return out;
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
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

std::vector<StoredReading> ReadingsStore::after(qint64 after, int limit) {
    return select(QStringLiteral("id > ?"), {after},
                  QStringLiteral("ORDER BY id LIMIT %1").arg(limit));
}

std::vector<MeterReading> ReadingsStore::between(qint64 fromMs, qint64 toMs) {
    std::vector<MeterReading> out;
    for (StoredReading& r :
         select(QStringLiteral("t >= ? AND t <= ?"), {fromMs, toMs}, QStringLiteral("ORDER BY id")))
        out.push_back(std::move(r.reading));
    return out;
}

std::vector<MeterReading> ReadingsStore::latest() {
    std::vector<MeterReading> out;
    for (StoredReading& r : select(
             QStringLiteral("id IN (SELECT max(id) FROM polls GROUP BY sn, grp)"), {}, QString()))
        out.push_back(std::move(r.reading));
    return out;
}

std::vector<std::pair<qint64, double>> ReadingsStore::series(const QString& sn, const QString& name,
                                                             qint64 fromMs, qint64 toMs) {
    std::vector<std::pair<qint64, double>> out;
    if (!open_) return out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT p.t, r.value FROM polls p JOIN readings r ON r.poll = p.id "
                             "WHERE p.sn = ? AND p.t >= ? AND p.t <= ? AND r.name = ? "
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

qint64 ReadingsStore::published() {
    if (!open_) return 0;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'published'"));
    return q.next() ? q.value(0).toLongLong() : 0;
}

void ReadingsStore::setPublished(qint64 id) {
    if (!open_) return;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('published', ?)"));
    q.bindValue(0, id);
    q.exec();
}

void ReadingsStore::prune() {
    if (!open_) return;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("DELETE FROM polls WHERE t < ?"));
    q.bindValue(0, QDateTime::currentMSecsSinceEpoch() - retentionDays_ * kDayMs);
    q.exec();
}

QByteArray ReadingsCsv(const std::vector<MeterReading>& readings) {
    QByteArray out =
        CsvLine({QStringLiteral("time"), QStringLiteral("sn"), QStringLiteral("address"),
                 QStringLiteral("group"), QStringLiteral("name"), QStringLiteral("value"),
                 QStringLiteral("unit")});
    for (const MeterReading& r : readings) {
        const QString time =
            QDateTime::fromMSecsSinceEpoch(r.timeMs).toOffsetFromUtc(0).toString(Qt::ISODateWithMs);
        for (const ReadingValue& v : r.values)
            out += CsvLine({time, r.sn, QString::number(r.address), r.group, v.name,
                            QString::number(v.value, 'g', 15), v.unit});
    }
    return out;
}
