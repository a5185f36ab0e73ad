/*
 * Reads and writes surveys in one SQLite database through a named Qt connection. Database
 * operations pass through available(), which opens the file on the first call and from then on
 * only reports the state; a failure is kept until setPath() gets a different path. A survey is one
 * head row in surveys plus rows in four node tables, tied by its id and numbered by position, so
 * storing and removing touch all five tables in a single transaction. A file above the size limit
 * is opened at once while HistoryCheck examines it: reading goes on meanwhile, store() waits for
 * the outcome.
 */
#include "survey/SurveyHistory.h"

#include "survey/HistoryCheck.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <atomic>

namespace {
// The end time is not stored but derived: a start at 1,000,000 ms with a duration of 90,000 ms
// gives 1,090,000.
qint64 finishedMs(const SurveySummary& summary) {
    return summary.started.toMSecsSinceEpoch() + summary.durationMs;
}

// Column order matters here: insertRows() names no columns and selectRows() uses SELECT *, so both
// go by position. AUTOINCREMENT never hands out a removed id again, which lets list() and
// previousOf() take id order for storing order. The node tables have no rowid, so a survey's rows
// lie together in pos order, just as they are read.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS surveys(id INTEGER PRIMARY KEY AUTOINCREMENT, started TEXT NOT "
    "NULL, "
    "duration_ms INTEGER NOT NULL, completed INTEGER NOT NULL, coordinator_sn TEXT NOT NULL, "
    "coord INTEGER NOT NULL, router_count INTEGER NOT NULL, q1 INTEGER NOT NULL, "
    "q2 INTEGER NOT NULL, q3 INTEGER NOT NULL, asked INTEGER NOT NULL, answered INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS records(survey_id INTEGER NOT NULL, pos INTEGER NOT NULL, sn TEXT "
    "NOT NULL, "
    "line TEXT NOT NULL, PRIMARY KEY(survey_id, pos)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS routes(survey_id INTEGER NOT NULL, pos INTEGER NOT NULL, sn TEXT "
    "NOT NULL, "
    "did INTEGER NOT NULL, pid INTEGER NOT NULL, PRIMARY KEY(survey_id, pos)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS devices(survey_id INTEGER NOT NULL, pos INTEGER NOT NULL, sn TEXT "
    "NOT NULL, "
    "alias TEXT NOT NULL, address TEXT NOT NULL, coordinator INTEGER NOT NULL, "
    "PRIMARY KEY(survey_id, pos)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS unanswered(survey_id INTEGER NOT NULL, pos INTEGER NOT NULL, sn "
    "TEXT NOT NULL, "
    "PRIMARY KEY(survey_id, pos)) WITHOUT ROWID",
};
// The tables holding a survey's nodes, deleted with it.
const char* const kNodeTables[] = {"records", "routes", "devices", "unanswered"};

// summaryFrom() reads these by index, so a column added or moved here must change there too.
const char kSummaryColumns[] = "id, started, duration_ms, completed, coordinator_sn, coord, "
                               "router_count, q1, q2, q3, asked, answered";

// The columns hold no NULL: an unset text is stored empty.
QVariant text(const QString& value) {
    // Qt binds a null QString as SQL NULL, which the NOT NULL columns refuse, and that would fail
    // the whole survey.
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

// The query must stand on a row and have selected kSummaryColumns in that order.
SurveySummary summaryFrom(const QSqlQuery& q) {
    SurveySummary s;
    s.id = q.value(0).toLongLong();
    // store() writes UTC text, whose trailing Z makes the parsed time UTC again.
    s.started = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
    s.durationMs = q.value(2).toLongLong();
    s.completed = q.value(3).toBool();
    s.coordinatorSN = q.value(4).toString();
    s.coord = q.value(5).toBool();
    s.routerCount = q.value(6).toInt();
    s.q1 = q.value(7).toInt();
    s.q2 = q.value(8).toInt();
    s.q3 = q.value(9).toInt();
    s.asked = q.value(10).toInt();
    s.answered = q.value(11).toInt();
    return s;
}

// One batch insert of a survey's rows into a node table: the columns after survey_id and pos.
bool insertRows(QSqlDatabase& db, const char* table, qint64 id, const QList<QVariantList>& columns,
                QString* error) {
    // The first column sets the row count, so all columns must be equally long. No rows counts as
    // success: a survey in which everyone answered has nothing to put in unanswered.
    const qsizetype count = columns.isEmpty() ? 0 : columns.first().size();
    if (count == 0) return true;
    QSqlQuery q(db);
    // One placeholder for each bound list: for records, with sn and line, this ends as "?, ?, ?,
    // ?". The table name has to be spliced in, since a placeholder cannot stand for one.
    QString places = QStringLiteral("?, ?");
    for (qsizetype c = 0; c < columns.size(); ++c)
        places += QStringLiteral(", ?");
    q.prepare(QStringLiteral("INSERT INTO %1 VALUES(%2)").arg(QLatin1String(table), places));
    QVariantList ids, positions;
    // A batch takes a list for every placeholder, so the one id is repeated for each row. The
    // position is the index in the survey's list and brings back the same order on loading.
    for (qsizetype i = 0; i < count; ++i) {
        ids << id;
        positions << i;
    }
    q.addBindValue(ids);
    q.addBindValue(positions);
    for (const QVariantList& column : columns)
        q.addBindValue(column);
    if (q.execBatch()) return true;
    *error = q.lastError().text();
    return false;
}

// Each row of a survey's node table, in stored order, with the columns after survey_id and pos.
template <typename Row> bool selectRows(QSqlDatabase& db, const char* table, qint64 id, Row&& row) {
    // Column 0 is survey_id and column 1 is pos, so the callbacks start reading at column 2.
    QSqlQuery q(db);
    // Rows are visited once in order, so the driver need not cache them.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT * FROM %1 WHERE survey_id = ? ORDER BY pos")
                  .arg(QLatin1String(table)));
    q.addBindValue(id);
    // False means the query failed. A survey without rows in this table gives true and no
    // callback.
    if (!q.exec()) return false;
    while (q.next())
        row(q);
    return true;
}
} // namespace

QString SurveyTimeText(const SurveySummary& summary) {
    return summary.started.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

SurveyHistory::SurveyHistory(QObject* parent) : QObject(parent) {
    // Qt keeps connections in a process-wide registry by name, and adding a name twice replaces
    // the first connection. The counter gives each instance its own name, starting with
    // survey-history-1.
    static std::atomic<int> serial{0};
    connection_ = QStringLiteral("survey-history-%1").arg(++serial);
}

SurveyHistory::~SurveyHistory() {
    close();
}

// Leaves state_ alone: setPath() sets Closed afterwards, while available() needs Failed to stay
// after an unsuccessful open().
void SurveyHistory::close() {
    check_.reset();
    if (!QSqlDatabase::contains(connection_)) return;
    // The false keeps database() from opening the file just to close it. The temporary handle is
    // gone at the end of the statement, as removeDatabase() requires that no handle is in use.
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

void SurveyHistory::setPath(const QString& path) {
    // The same path changes nothing, so a failed file is not tried again by setting it once more.
    if (path == path_) return;
    close();
    path_ = path;
    state_ = State::Closed;
}

// Only sets the state and reports; the connection is closed by the caller's side, in available()
// after open() and in checked() after a background check.
void SurveyHistory::fail(const QString& what, const QString& reason) {
    // Reported once; the file stays as it is for the user to look at.
    if (state_ != State::Failed && report_)
        report_(QStringLiteral(" История обзоров недоступна (%1): %2. Обзор выполняется без "
                               "сохранения в историю; файл %3 не изменен")
                    .arg(what, reason, path_));
    state_ = State::Failed;
}

bool SurveyHistory::available() {
    // The connection goes only once open() let go of its handles.
    if (state_ == State::Closed && !path_.isEmpty() && !open()) close();
    // An empty path leaves the state Closed, so this is false without any report.
    return state_ == State::Open;
}

// Sets Open only at the very end. Each early return that gives false has gone through fail(), so
// the state is then Failed.
bool SurveyHistory::open() {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db.isValid()) {
        fail(QStringLiteral("нет драйвера SQLite"), db.lastError().text());
        return false;
    }
    db.setDatabaseName(path_);
    if (!db.open()) {
        fail(QStringLiteral("не удалось открыть базу"), db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    // A history file may come from elsewhere: its schema runs no functions of ours.
    q.exec(QStringLiteral("PRAGMA trusted_schema=OFF"));
    // The limit is 16 << 20, or 16,777,216 bytes; a file of exactly that size is still checked
    // right here, and so is a new one.
    const bool checkLater = QFileInfo(path_).size() > kCheckInBackgroundAbove;
    // quick_check answers with the single row "ok" for a whole file and with descriptions of the
    // damage otherwise. A query that fails or gives no row counts as damage too.
    if (!checkLater && (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() ||
                        q.value(0).toString() != QLatin1String("ok"))) {
        // The reason is the driver's error if the query itself failed, else the first damage
        // found.
        fail(QStringLiteral("база повреждена"),
             q.lastError().isValid() ? q.lastError().text() : q.value(0).toString());
        return false;
    }
    // Both read from one snapshot: another program may be creating the schema meanwhile.
    q.exec(QStringLiteral("BEGIN"));
    q.exec(QStringLiteral("PRAGMA user_version"));
    const int version = q.next() ? q.value(0).toInt() : -1;
    q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    const int objects = q.next() ? q.value(0).toInt() : -1;
    q.exec(QStringLiteral("COMMIT"));
    // With kSchemaVersion at 1, a file marked 2 is refused rather than read by a layout this code
    // does not know.
    if (version > kSchemaVersion) {
        fail(QStringLiteral("база создана более новой версией программы"),
             QStringLiteral("версия схемы %1").arg(version));
        return false;
    }
    // SQLite reports user_version 0 for a database that never set it. With no objects that is a
    // new file, which createSchema() fills below; with objects it is some other database and must
    // not get our tables.
    if (version == 0 && objects != 0) {
        fail(QStringLiteral("файл не является историей обзоров"),
             QStringLiteral("нет версии схемы"));
        return false;
    }
    // In write-ahead mode this syncs at checkpoints instead of at each commit: a power cut may
    // lose the last commits but does not corrupt the file. It holds for this connection only, so
    // it is set at every opening.
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // A file is turned to the write-ahead log only once it is known whole: that changes it.
    if (!checkLater) useWriteAheadLog();
    // Later versions migrate from each older schema version here, one step at a time.
    if (version == 0 && !createSchema()) return false;
    // The file counts as open from here on, but its journal mode stays as it is until checked()
    // hears "ok".
    if (checkLater) {
        check_ = std::make_unique<HistoryCheck>(path_);
        connect(check_.get(), &HistoryCheck::done, this, &SurveyHistory::checked);
    }
    state_ = State::Open;
    return true;
}

// The mode is recorded in the file and outlives the connection. The answer is not looked at, since
// transactions work in either mode.
void SurveyHistory::useWriteAheadLog() {
    QSqlQuery(QSqlDatabase::database(connection_, false))
        .exec(QStringLiteral("PRAGMA journal_mode=WAL"));
}

// Ends the check begun in open(). On damage the state goes from Open to Failed, so later calls
// find no history; the connection is closed here but stays registered until close().
void SurveyHistory::checked(const QString& result) {
    if (result == QLatin1String("ok")) return useWriteAheadLog();
    fail(QStringLiteral("база повреждена"), result);
    QSqlDatabase::database(connection_, false).close();
}

bool SurveyHistory::createSchema() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    // Another process may be creating the same file: the write lock first, then the version
    // read again, so the second finds the first one's schema instead of failing on it.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        fail(QStringLiteral("не удалось создать базу"), q.lastError().text());
        return false;
    }
    q.exec(QStringLiteral("PRAGMA user_version"));
    const int version = q.next() ? q.value(0).toInt() : -1;
    // Another process finished the schema between open()'s read and this lock. The COMMIT has
    // nothing to write and only releases the lock.
    if (version == kSchemaVersion) {
        q.exec(QStringLiteral("COMMIT"));
        return true;
    }
    // The version may also have changed to an unknown one before the lock was held, so open()'s
    // refusal is repeated here.
    if (version != 0) {
        q.exec(QStringLiteral("ROLLBACK"));
        fail(QStringLiteral("база создана более новой версией программы"),
             QStringLiteral("версия схемы %1").arg(version));
        return false;
    }
    for (const char* statement : kSchema)
        if (!q.exec(QLatin1String(statement))) {
            // The text is taken before the ROLLBACK, because running another statement on the same
            // query replaces its error.
            const QString why = q.lastError().text();
            q.exec(QStringLiteral("ROLLBACK"));
            fail(QStringLiteral("не удалось создать базу"), why);
            return false;
        }
    q.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    if (q.exec(QStringLiteral("COMMIT"))) return true;
    fail(QStringLiteral("не удалось создать базу"), q.lastError().text());
    // A COMMIT refused because the file is busy leaves the transaction open, so it is ended
    // explicitly.
    q.exec(QStringLiteral("ROLLBACK"));
    return false;
}

// The head goes in first because its new id keys all the node rows. After the first failure ok
// stops the remaining inserts and the rollback takes back the head as well, so a survey is stored
// whole or not at all.
std::optional<qint64> SurveyHistory::store(const StoredSurvey& survey) {
    // A damaged file is left as it was: no survey goes in before the check has passed.
    if (available() && check_ && !check_->finished()) check_->wait();
    // Asked again because the state may have changed during the wait.
    if (!available()) return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const SurveySummary& s = survey.summary;
    const MapInput& in = survey.input;
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO surveys(started, duration_ms, completed, coordinator_sn, "
                             "coord, router_count, q1, q2, q3, asked, answered) "
                             "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // The values must follow the column list above one for one.
    for (const QVariant& v :
         {QVariant(s.started.toUTC().toString(Qt::ISODateWithMs)), QVariant(s.durationMs),
          QVariant(int(s.completed)), text(s.coordinatorSN), QVariant(int(s.coord)),
          QVariant(s.routerCount), QVariant(s.q1), QVariant(s.q2), QVariant(s.q3),
          QVariant(s.asked), QVariant(s.answered)})
        q.addBindValue(v);
    QString error;
    bool ok = q.exec();
    // Meaningful only if the insert succeeded; otherwise ok keeps it from being used.
    const qint64 id = q.lastInsertId().toLongLong();
    if (!ok) error = q.lastError().text();

    // sns serves all four tables and is cleared between them. Without that, 3 records and 2 routes
    // would bind 5 serial numbers against 2 dids.
    QVariantList sns, lines, dids, pids, aliases, addresses, coordinators;
    for (const MapInput::Record& r : in.records) {
        sns << text(r.sn);
        lines << text(r.line);
    }
    ok = ok && insertRows(db, "records", id, {sns, lines}, &error);
    sns.clear();
    for (const MapInput::Routed& r : in.addressTable) {
        sns << text(r.sn);
        dids << r.dID;
        pids << r.pID;
    }
    ok = ok && insertRows(db, "routes", id, {sns, dids, pids}, &error);
    sns.clear();
    for (const MapInput::Device& d : in.devices) {
        sns << text(d.sn);
        aliases << text(d.alias);
        addresses << text(d.address);
        coordinators << int(d.coordinator);
    }
    ok = ok && insertRows(db, "devices", id, {sns, aliases, addresses, coordinators}, &error);
    sns.clear();
    for (const QString& sn : in.unanswered)
        sns << text(sn);
    ok = ok && insertRows(db, "unanswered", id, {sns}, &error);
    if (ok && db.commit()) {
        // An unread cache is left unread: its first read will find this survey in the file. A
        // cached 5000 becomes 7000 when a completed survey ended at 7000; a stopped one leaves it
        // alone.
        if (lastCompletedMs_ && survey.summary.completed)
            lastCompletedMs_ = std::max(*lastCompletedMs_, finishedMs(survey.summary));
        // Emitted after the commit, so a receiver can load the survey by its id at once.
        Q_EMIT surveyStored(id);
        return id;
    }
    // No text so far means the inserts went well and the commit failed, whose error is held by the
    // connection.
    if (error.isEmpty()) error = db.lastError().text();
    db.rollback();
    // The state stays Open: one survey that could not be stored does not end the history for the
    // next.
    if (report_) report_(QStringLiteral(" Обзор не сохранен в историю: %1").arg(error));
    return std::nullopt;
}

QList<SurveySummary> SurveyHistory::list() {
    QList<SurveySummary> out;
    if (!available()) return out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT %1 FROM surveys ORDER BY id").arg(kSummaryColumns)))
        while (q.next())
            out << summaryFrom(q);
    return out;
}

qint64 SurveyHistory::lastCompletedMs() {
    if (!lastCompletedMs_) {
        // Takes the maximum rather than the last row, since start plus duration need not grow with
        // the id.
        qint64 last = 0;
        for (const SurveySummary& summary : list())
            if (summary.completed) last = std::max(last, finishedMs(summary));
        lastCompletedMs_ = last;
    }
    return *lastCompletedMs_;
}

// Nothing is returned alike for an unavailable history, a failed query and an unknown id.
std::optional<SurveySummary> SurveyHistory::summary(qint64 id) {
    if (!available()) return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT %1 FROM surveys WHERE id = ?").arg(kSummaryColumns));
    q.addBindValue(id);
    if (!q.exec() || !q.next()) return std::nullopt;
    return summaryFrom(q);
}

std::optional<StoredSurvey> SurveyHistory::load(qint64 id) {
    // The head decides whether the survey exists: for an unknown id the node tables would just
    // give no rows, which looks like an empty survey.
    const std::optional<SurveySummary> head = summary(id);
    if (!head) return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    StoredSurvey survey;
    survey.summary = *head;
    MapInput& in = survey.input;
    // Reading stops at the first table that fails, and what was gathered is dropped rather than
    // returned in part.
    const bool ok =
        selectRows(db, "records", id,
                   [&](const QSqlQuery& q) {
                       in.records.push_back({q.value(2).toString(), q.value(3).toString()});
                   }) &&
        selectRows(db, "routes", id,
                   [&](const QSqlQuery& q) {
                       in.addressTable.push_back(
                           {q.value(2).toString(), q.value(3).toInt(), q.value(4).toInt()});
                   }) &&
        selectRows(db, "devices", id,
                   [&](const QSqlQuery& q) {
                       in.devices.push_back({q.value(2).toString(), q.value(3).toString(),
                                             q.value(4).toString(), q.value(5).toBool()});
                   }) &&
        selectRows(db, "unanswered", id,
                   [&](const QSqlQuery& q) { in.unanswered << q.value(2).toString(); });
    if (ok) return survey;
    return std::nullopt;
}

// The schema has no cascading deletes, so the node tables are emptied by hand, in one transaction
// with the head.
bool SurveyHistory::remove(qint64 id) {
    if (!available()) return false;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    db.transaction();
    QSqlQuery q(db);
    bool ok = true;
    for (const char* table : kNodeTables) {
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE survey_id = ?").arg(QLatin1String(table)));
        q.addBindValue(id);
        ok = ok && q.exec();
    }
    q.prepare(QStringLiteral("DELETE FROM surveys WHERE id = ?"));
    q.addBindValue(id);
    // An unknown id affects 0 rows, which gives a rollback, false and no signal.
    ok = ok && q.exec() && q.numRowsAffected() == 1;
    if (ok && db.commit()) {
        // The removed survey may have been the latest, and the one before it is not known here, so
        // the next call reads the file again.
        lastCompletedMs_.reset();
        Q_EMIT surveyRemoved(id);
        return true;
    }
    db.rollback();
    return false;
}

std::optional<qint64> SurveyHistory::previousOf(qint64 id) {
    if (!available()) return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT max(id) FROM surveys WHERE id < ?"));
    q.addBindValue(id);
    // max() over no rows still returns one row, holding NULL. Gaps do no harm: with ids 1, 2 and
    // 5, the one before 5 is 2.
    if (!q.exec() || !q.next() || q.value(0).isNull()) return std::nullopt;
    return q.value(0).toLongLong();
}

std::optional<SurveyComparison> SurveyHistory::compare(qint64 before, qint64 after, int threshold) {
    std::optional<StoredSurvey> a = load(before);
    // The second survey is not read when the first is missing.
    std::optional<StoredSurvey> b = a ? load(after) : std::nullopt;
    if (!b) return std::nullopt;
    // Computed before the inputs are moved into the result below.
    std::vector<SurveyDifference> differences = CompareSurveys(a->input, b->input, threshold);
    return SurveyComparison{a->summary, b->summary, std::move(differences), std::move(a->input),
                            std::move(b->input)};
}
