/*
 * Keeps one row of live state per station and reads the rows back with the day's figures.
 * WriteStationState makes the table on first need, then inserts or overwrites the station's row,
 * stamped by the database's clock. ReadStationRows takes heartbeat ages and the current day from
 * that same clock, then fills in counts from the runs table by station name, so a station's own
 * clock affects neither.
 */
#include "stationtable.h"

#include "preparedquery.h"
#include "recordjson.h"

#include <QHash>
#include <QSqlQuery>

namespace records {

namespace {

const char* const TableName = "station_state";

// The upsert's ON CONFLICT (name) needs the primary key on name. last_run_id may be NULL: a
// station that has saved no run has none.
const QString CreateStatement = QStringLiteral(
    "CREATE TABLE station_state ("
    " name TEXT PRIMARY KEY, host TEXT NOT NULL, version TEXT NOT NULL,"
    " state TEXT NOT NULL, serial TEXT NOT NULL, step TEXT NOT NULL, since_utc TEXT NOT NULL,"
    " last_run_id BIGINT, last_verdict TEXT NOT NULL, last_outcome TEXT NOT NULL,"
    " fixture_alarm TEXT NOT NULL, waiting_records INTEGER NOT NULL,"
    " heartbeat_seconds INTEGER NOT NULL, heartbeat_utc TEXT NOT NULL)");

// A NOT NULL column's value: a null string would be bound as NULL.
QVariant Text(const QString& text) { return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text); }

bool HasTable(const QSqlDatabase& db) { return db.tables().contains(QLatin1String(TableName)); }

// Made by one station at a time, under the schema's lock: stations that start together would
// otherwise race to make it (and PostgreSQL tell each loser so on its standard error).
bool CreateTable(QSqlDatabase& db, const TDatabaseKind& kind, QSqlError& error)
{
    // No transaction is open when this fails, so there is nothing to end.
    if (!kind.BeginSchemaWrite(db, error))
        return false;
    QSqlQuery query(db);
    // Executed as it is: the PostgreSQL driver cannot prepare DDL. Another station may have made
    // it while this one waited for the lock.
    const bool made = HasTable(db) || query.exec(CreateStatement);
    if (!made)
        error = query.lastError();
    // Ends the transaction on both paths, which also releases the lock when the table turned out
    // to exist already.
    const QSqlError ended = kind.EndWrite(db, made);
    // Only a failed commit replaces the error; after a failed CREATE the caller gets that
    // statement's error, not the rollback's.
    if (made && ended.isValid()) {
        error = ended;
        return false;
    }
    return made;
}

}  // namespace

bool WriteStationState(QSqlDatabase& db, const TDatabaseKind& kind, const TStationState& state, QSqlError& error)
{
    if (!HasTable(db) && !CreateTable(db, kind, error))
        return false;
    QSqlQuery query(db);
    // Thirteen bound values for fourteen columns: heartbeat_utc is the database's own time
    // expression, put into the SQL as text because a bound value would be stored as a plain
    // string. `excluded` is the row that was offered, so a second write under the same name
    // replaces every other column.
    const QString sql =
        QStringLiteral("INSERT INTO station_state (name, host, version, state, serial, step, since_utc, last_run_id,"
                       " last_verdict, last_outcome, fixture_alarm, waiting_records, heartbeat_seconds, heartbeat_utc)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, %1)"
                       " ON CONFLICT (name) DO UPDATE SET host = excluded.host, version = excluded.version,"
                       " state = excluded.state, serial = excluded.serial, step = excluded.step,"
                       " since_utc = excluded.since_utc, last_run_id = excluded.last_run_id,"
                       " last_verdict = excluded.last_verdict, last_outcome = excluded.last_outcome,"
                       " fixture_alarm = excluded.fixture_alarm, waiting_records = excluded.waiting_records,"
                       " heartbeat_seconds = excluded.heartbeat_seconds, heartbeat_utc = excluded.heartbeat_utc")
            .arg(kind.NowUtcTextExpression());
    return ExecPrepared(query, sql,
                        {Text(state.Name), Text(state.Host), Text(state.Version), Text(state.State),
                         Text(state.Serial), Text(state.Step), Text(UtcText(state.Since)),
                         state.LastRunId > 0 ? QVariant(state.LastRunId) : QVariant(), Text(state.LastVerdict),
                         Text(state.LastOutcome), Text(state.FixtureAlarm), state.WaitingRecords,
                         state.HeartbeatSeconds},
                        error);
}

// Returns false with `error` set when a query fails. If that is the second query, `rows` already
// holds the stations with their counts at zero, so callers must go by the result.
bool ReadStationRows(const QSqlDatabase& db, const TDatabaseKind& kind, QList<TStationRow>& rows, QSqlError& error)
{
    rows.clear();
    // No table means that no station has written yet: an empty list, not an error, and reading
    // never creates it.
    if (!HasTable(db))
        return true;
    QSqlQuery query(db);
    const QString sql = QStringLiteral("SELECT %1, name, host, version, state, serial, step, since_utc, last_run_id,"
                                       " last_verdict, last_outcome, fixture_alarm, waiting_records, heartbeat_seconds,"
                                       " heartbeat_utc FROM station_state ORDER BY name")
                            .arg(kind.NowUtcTextExpression());
    if (!ExecPrepared(query, sql, {}, error))
        return false;
    QDateTime now;
    // Holds positions, not pointers: appending to `rows` may move its elements.
    QHash<QString, qsizetype> byName;
    while (query.next()) {
        now = FromUtcText(query.value(0).toString());
        TStationRow row;
        TStationState& state = row.Written;
        state.Name = query.value(1).toString();
        state.Host = query.value(2).toString();
        state.Version = query.value(3).toString();
        state.State = query.value(4).toString();
        state.Serial = query.value(5).toString();
        state.Step = query.value(6).toString();
        state.Since = FromUtcText(query.value(7).toString());
        // NULL reads as 0, which is how TStationState says that no run is saved.
        state.LastRunId = query.value(8).toLongLong();
        state.LastVerdict = query.value(9).toString();
        state.LastOutcome = query.value(10).toString();
        state.FixtureAlarm = query.value(11).toString();
        state.WaitingRecords = query.value(12).toInt();
        // At least 1, since Offline() multiplies by it: with 0, any age above zero would show the
        // station as offline.
        state.HeartbeatSeconds = std::max(1, query.value(13).toInt());
        // A heartbeat later than `now` counts as age 0. One 16,500 ms old gives 16.5 s, and at a 5
        // s interval that is past the 15 s limit, so Offline() is true.
        row.HeartbeatAgeSeconds = std::max<qint64>(0, FromUtcText(query.value(14).toString()).msecsTo(now)) / 1000.0;
        byName.insert(state.Name, rows.size());
        rows.append(row);
    }
    if (rows.isEmpty())
        return true;
    // Today's runs of each station, by the name each run was kept under: stations of one PC are
    // counted apart. Read through the day's index: grouped straight from the runs, SQLite walks
    // the station index over the whole year instead (0.1 s at a million runs, against 1 ms).
    QSqlQuery counts(db);
    // Midnight UTC of the database's day, in the text form that started_utc is compared with.
    const QString today = UtcText(QDateTime(now.date(), QTime(0, 0), Qt::UTC));
    // Attempts 1 (PASS), 1 (FAIL), 2 (PASS) and 0 give 4 runs, 2 first runs and 1 first pass, a
    // first-pass yield of 50%.
    if (!ExecPrepared(counts,
                      QStringLiteral("SELECT station, COUNT(*),"
                                     " SUM(CASE WHEN attempt = 1 THEN 1 ELSE 0 END),"
                                     " SUM(CASE WHEN attempt = 1 AND verdict = 'PASS' THEN 1 ELSE 0 END)"
                                     " FROM (SELECT station, attempt, verdict FROM runs WHERE started_utc >= ?"
                                     " ORDER BY started_utc) AS today GROUP BY station"),
                      {today}, error))
        return false;
    while (counts.next()) {
        // Runs may name a station that has no state row; they are passed over. A station without
        // runs today has no group here and keeps its zeros.
        const auto it = byName.constFind(counts.value(0).toString());
        if (it == byName.constEnd())
            continue;
        TStationRow& row = rows[*it];
        row.RunsToday = counts.value(1).toInt();
        row.FirstRunsToday = counts.value(2).toInt();
        row.FirstPassedToday = counts.value(3).toInt();
    }
    return true;
}

}  // namespace records
