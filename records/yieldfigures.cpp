/*
 * Keeps per-day yield counts in step with the stored runs, so that reading a long range needs no
 * pass over the runs. YieldFiguresStatements creates the tables and fills them from existing runs;
 * after that CountIntoYield turns each new run into increments per day and adds them by upsert.
 * The row in `boards` carries the state between calls: it tells whether a run is its board's
 * first, its latest or one in between, and so which day's counts move. The run must already be in
 * `runs` and the caller's transaction open, since several tables change together. ReadKeptDays
 * reads the result back.
 */
#include "yieldfigures.h"

#include "preparedquery.h"
#include "recordjson.h"

#include <QMap>
#include <QSqlQuery>
#include <QVariant>

#include <array>

namespace records {

namespace {

// Indexes a TFigures array and, through FigureColumns, the columns of yield_days. The order is
// shared with the select list of DaysQuery and the pointer tables in ReadKeptDays and
// ReadFromRuns, so a new figure must take the same place in all of them. FigureCount stays last
// because it sizes the arrays.
enum TFigure {
    fRuns,
    fPasses,
    fSingleTests,
    fBoards,
    fFirstRuns,
    fFirstPassed,
    fFinalPassed,
    fRetests,
    fFifoWarnings,
    fUnserialised,
    fUnserialisedPasses,
    fAborted,
    fErrors,
    FigureCount
};
// In TFigure's order, as ReadYield's query gives them.
const char* const FigureColumns[FigureCount] = {"runs",    "passes",  "single_tests",  "boards",
                                                "first_runs", "first_passed", "final_passed", "retests",
                                                "fifo_warnings", "unserialised", "unserialised_passes",
                                                "aborted",    "errors"};
using TFigures = std::array<int, FigureCount>;

// A board run of a serial in the order the yield knows: by start, then by id.
struct TBoardRun {
    qint64 Id = 0;
    QString Started;
    bool Passed = false;
};

// Start times are compared as text, which gives time order because UtcText writes them in one
// form. The id breaks ties, as in the ORDER BY of the queries that look up first and latest runs,
// so both ways of counting agree on which run came first.
bool Before(const TBoardRun& a, const TBoardRun& b) { return a.Started < b.Started || (a.Started == b.Started && a.Id < b.Id); }

// The first ten characters of the UTC text are its yyyy-MM-dd, the same cut as substr(started_utc,
// 1, 10) in the SQL.
QString Day(const QString& started) { return started.left(10); }

QString FigureList(const QString& prefix)
{
    QStringList columns;
    for (const char* column : FigureColumns)
        columns << prefix + QLatin1String(column);
    return columns.join(QStringLiteral(", "));
}

// Takes the serial's row (locked on PostgreSQL until the transaction ends, so that two stations
// storing runs of one board count them one after the other), creating it for a new board.
bool LockBoard(const QSqlDatabase& db, const TDatabaseKind& kind, const QString& serial, const TBoardRun& run, bool& isNew,
               TBoardRun& first, TBoardRun& latest, QSqlError& error)
{
    // Inserting first and reading only on conflict leaves no gap between asking whether the board
    // exists and creating it. A new board's only run is both its first and its latest, hence the
    // same three values twice.
    QSqlQuery insert(db);
    if (!ExecPrepared(insert,
              QStringLiteral("INSERT INTO boards (serial, first_id, first_started, first_passed, latest_id,"
                             " latest_started, latest_passed) VALUES (?, ?, ?, ?, ?, ?, ?)"
                             " ON CONFLICT (serial) DO NOTHING RETURNING first_id"),
              {serial, run.Id, run.Started, int(run.Passed), run.Id, run.Started, int(run.Passed)}, error))
        return false;
    // With DO NOTHING, RETURNING yields a row only if one was inserted, so a row here means the
    // board is new. `first` and `latest` are then left unset, and the caller must not use them.
    isNew = insert.next();
    insert.finish();
    if (isNew)
        return true;
    QSqlQuery read(db);
    if (!ExecPrepared(read,
              QStringLiteral("SELECT first_id, first_started, first_passed, latest_id, latest_started, latest_passed"
                             " FROM boards WHERE serial = ?") + kind.RowLockSuffix(),
              {serial}, error))
        return false;
    // The insert just met a row with this serial, so finding none now is reported as an error
    // instead of counting the run against an empty board.
    if (!read.next()) {
        error = QSqlError(QStringLiteral("the board %1 vanished").arg(serial));
        return false;
    }
    first = {read.value(0).toLongLong(), read.value(1).toString(), read.value(2).toInt() != 0};
    latest = {read.value(3).toLongLong(), read.value(4).toString(), read.value(5).toInt() != 0};
    return true;
}

}  // namespace

// The statements must run in the order of the list, tables before the inserts that fill them. With
// `outcomes` false none of the SQL names the outcome column, so it also works on runs that do not
// have it yet.
QStringList YieldFiguresStatements(const TDatabaseKind& kind, bool outcomes)
{
    // Before runs had an outcome every stored run tested its board.
    const auto tested = [outcomes](const QString& table) {
        return outcomes ? QStringLiteral(" AND %1outcome IN ('pass', 'fail')").arg(table) : QString();
    };
    const QString failed = outcomes ? QStringLiteral(" AND outcome = 'fail'") : QString();
    // Looked up by key only: on SQLite the key is the table, with no row id and index beside it.
    const QString keyed = kind.KeyedTableSuffix();
    QStringList figures;
    for (const char* column : FigureColumns)
        figures << QLatin1String(column) + QStringLiteral(" INTEGER NOT NULL");
    // One template serves both ends of a board's history: an empty %1 sorts ascending and gives
    // the first run, DESC gives the latest. Both sort keys take the direction, so runs with equal
    // starts are still told apart by id.
    const QString firstRun = QStringLiteral("SELECT f.id FROM runs f WHERE f.serial = s.serial AND f.kind <> 'single'") +
                             tested(QStringLiteral("f.")) + QStringLiteral(" ORDER BY f.started_utc %1, f.id %1 LIMIT 1");
    QStringList statements{
        QStringLiteral("CREATE TABLE boards (serial TEXT PRIMARY KEY, first_id BIGINT NOT NULL,"
                       " first_started TEXT NOT NULL, first_passed INTEGER NOT NULL, latest_id BIGINT NOT NULL,"
                       " latest_started TEXT NOT NULL, latest_passed INTEGER NOT NULL)") + keyed,
        QStringLiteral("CREATE TABLE yield_days (day TEXT PRIMARY KEY, %1)").arg(figures.join(QStringLiteral(", "))) + keyed,
        QStringLiteral("CREATE TABLE yield_failures (day TEXT NOT NULL, section TEXT NOT NULL, runs INTEGER NOT NULL,"
                       " first_started TEXT NOT NULL, PRIMARY KEY (day, section))") + keyed,
        QStringLiteral("CREATE TABLE yield_errors (day TEXT NOT NULL, cause TEXT NOT NULL, runs INTEGER NOT NULL,"
                       " first_started TEXT NOT NULL, PRIMARY KEY (day, cause))") + keyed,
        QStringLiteral("INSERT INTO boards (serial, first_id, first_started, first_passed, latest_id, latest_started,"
                       " latest_passed) SELECT b.serial, f.id, f.started_utc, CASE WHEN f.verdict = 'PASS' THEN 1 ELSE 0"
                       " END, l.id, l.started_utc, CASE WHEN l.verdict = 'PASS' THEN 1 ELSE 0 END FROM (SELECT s.serial,"
                       " (%1) AS first_id, (%2) AS latest_id FROM (SELECT DISTINCT serial FROM runs WHERE serial <> ''"
                       " AND kind <> 'single'%3) s) b JOIN runs f ON f.id = b.first_id JOIN runs l ON l.id = b.latest_id")
            .arg(firstRun.arg(QString()), firstRun.arg(QStringLiteral("DESC")), tested(QString())),
        QStringLiteral("INSERT INTO yield_days (day, %1) ").arg(FigureList(QString())) + DaysQuery(QString(), outcomes),
        QStringLiteral("INSERT INTO yield_failures (day, section, runs, first_started) SELECT substr(started_utc, 1, 10),"
                       " COALESCE(NULLIF(first_failure, ''), '(none)'), COUNT(*), MIN(started_utc) FROM runs"
                       " WHERE verdict = 'FAIL'%1 GROUP BY substr(started_utc, 1, 10), COALESCE(NULLIF(first_failure, ''),"
                       " '(none)')").arg(failed),
        // Before runs had an outcome none was an error.
        QStringLiteral("INSERT INTO yield_errors (day, cause, runs, first_started) SELECT substr(started_utc, 1, 10),"
                       " COALESCE(NULLIF(error_cause, ''), '(unknown)'), COUNT(*), MIN(started_utc) FROM runs"
                       " WHERE outcome = 'error' GROUP BY substr(started_utc, 1, 10), COALESCE(NULLIF(error_cause, ''),"
                       " '(unknown)')"),
    };
    // This drops the fill of yield_errors, which reads the outcome column. It relies on that
    // statement being the last in the list; the table itself is still created, empty.
    if (!outcomes)
        statements.removeLast();
    return statements;
}

bool CountIntoYield(const QSqlDatabase& db, const TRunRecord& record, qint64 id, QSqlError& error)
{
    const TBoardRun run{id, UtcText(record.Started), record.Passed};
    const QString day = Day(run.Started);
    QMap<QString, TFigures> changes;  // by day: the order in which every station locks them
    // The run's own day is entered at once, so it gets a row even if no board figure changes.
    // References into the map stay valid while other days are added below.
    TFigures& today = changes[day];
    today = {};
    today[fRuns] = 1;
    today[fPasses] = record.Passed;
    today[fSingleTests] = record.IsSingle();
    today[fFifoWarnings] = record.BoardRun() && record.FifoWarning();
    today[fUnserialised] = record.BoardRun() && record.Serial.isEmpty();
    // Relies on the line before it, which has already settled that this is a board run without a
    // serial.
    today[fUnserialisedPasses] = today[fUnserialised] && record.Passed;
    today[fAborted] = record.Outcome == OutcomeAborted;
    today[fErrors] = record.Outcome == OutcomeError;

    // Single tests, aborted or error runs and runs without a serial stop short of the board
    // figures; they have been counted in the plain figures above.
    if (record.BoardRun() && !record.Serial.isEmpty()) {
        bool isNew = false;
        TBoardRun first;
        TBoardRun latest;
        if (!LockBoard(db, TDatabaseKind::Of(db), record.Serial, run, isNew, first, latest, error))
            return false;
        // Looks for another board run of this serial on the same day, so that two runs in one day
        // count one board. The new run is already stored and is left out by its id. Asking after
        // LockBoard keeps two stations on PostgreSQL from both finding none for the same board.
        QSqlQuery sameDay(db);
        if (!ExecPrepared(sameDay,
                  QStringLiteral("SELECT 1 FROM runs WHERE serial = ? AND started_utc >= ? AND started_utc < ?"
                                 " AND kind <> 'single' AND outcome IN ('pass', 'fail') AND id <> ? LIMIT 1"),
                  {record.Serial, day, day + QStringLiteral("U"), id}, error))  // "U" follows the day's "T..."
            return false;
        today[fBoards] = !sameDay.next();
        sameDay.finish();
        QString boardChange;
        QVariantList boardValues;
        if (isNew) {
            // The single run is first and latest at once, so its verdict settles both the first
            // and the final figure.
            today[fFirstRuns] = 1;
            today[fFirstPassed] = run.Passed;
            today[fFinalPassed] = run.Passed;
        } else if (Before(run, first)) {
            // An earlier run stored late (a record moved in from the fallback file) is the board's first now.
            TFigures& before = changes[Day(first.Started)];
            // The board's first-run figures move to the new run's day, and the old first becomes a
            // retest. Say the first was Tuesday's fail, the latest Wednesday's pass, and Monday's
            // pass arrives now: Tuesday gets -1 first run, 0 first passed, -1 final passed and +1
            // retest; Monday gets +1 for each of the first three. The latest run stays as it is.
            before[fFirstRuns] -= 1;
            before[fFirstPassed] -= first.Passed;
            before[fFinalPassed] -= latest.Passed;
            before[fRetests] += 1;
            // If both runs fall on one day this is the same entry as `before`: the first-run and
            // final counts cancel out, leaving one more retest and the difference between the two
            // first verdicts.
            TFigures& now = changes[day];
            now[fFirstRuns] += 1;
            now[fFirstPassed] += run.Passed;
            now[fFinalPassed] += latest.Passed;
            boardChange = QStringLiteral("first_id = ?, first_started = ?, first_passed = ?");
            boardValues = {run.Id, run.Started, int(run.Passed)};
        } else {
            // A retest belongs to the day it ran on, wherever it falls after the first run.
            changes[day][fRetests] += 1;
            if (Before(latest, run)) {
                // The final verdict is counted on the day of the board's first run, not on the day
                // of the retest. A latest run that failed followed by one that passed adds 1
                // there, the reverse takes 1 away, and equal verdicts add 0. A run between first
                // and latest skips this.
                changes[Day(first.Started)][fFinalPassed] += int(run.Passed) - int(latest.Passed);
                boardChange = QStringLiteral("latest_id = ?, latest_started = ?, latest_passed = ?");
                boardValues = {run.Id, run.Started, int(run.Passed)};
            }
        }
        // Empty for a new board, whose row LockBoard has just written, and for a run between first
        // and latest, which changes neither.
        if (!boardChange.isEmpty()) {
            QSqlQuery update(db);
            if (!ExecPrepared(update, QStringLiteral("UPDATE boards SET %1 WHERE serial = ?").arg(boardChange),
                      boardValues << record.Serial, error))
                return false;
        }
    }

    // `excluded` is the row that could not be inserted, here the change for that day. Adding it
    // inside the database, and not to a value read earlier, keeps the increments of other
    // stations; negative changes go the same way.
    QStringList increments;
    for (const char* column : FigureColumns)
        increments << QStringLiteral("%1 = yield_days.%1 + excluded.%1").arg(QLatin1String(column));
    const QString upsert = QStringLiteral("INSERT INTO yield_days (day, %1) VALUES (?%2) ON CONFLICT (day) DO UPDATE SET %3")
                               .arg(FigureList(QString()), QStringLiteral(", ?").repeated(FigureCount),
                                    increments.join(QStringLiteral(", ")));
    for (auto change = changes.cbegin(); change != changes.cend(); ++change) {
        // The day comes first and the figures follow in TFigure's order, matching the column list
        // of the upsert.
        QVariantList values{change.key()};
        for (int figure : change.value())
            values << figure;
        QSqlQuery query(db);
        if (!ExecPrepared(query, upsert, values, error))
            return false;
    }
    // Only a board's failure is counted by its section: an aborted or error run failed nothing,
    // and an error is counted by the fixture's fault.
    const char* table = nullptr;
    const char* column = nullptr;
    QString name;
    if (record.Outcome == OutcomeFail) {
        table = "yield_failures";
        column = "section";
        name = record.FirstFailure().isEmpty() ? QStringLiteral("(none)") : record.FirstFailure();
    } else if (record.Outcome == OutcomeError) {
        table = "yield_errors";
        column = "cause";
        name = record.ErrorCause.isEmpty() ? QStringLiteral("(unknown)") : record.ErrorCause;
    } else {
        return true;
    }
    // The first such run of a day inserts a count of 1, later ones add 1. first_started keeps the
    // earliest start even when an older run is stored late, because ReadKeptDays sorts the day's
    // names by it.
    QSqlQuery count(db);
    return ExecPrepared(count,
                QStringLiteral("INSERT INTO %1 (day, %2, runs, first_started) VALUES (?, ?, 1, ?)"
                               " ON CONFLICT (day, %2) DO UPDATE SET runs = %1.runs + 1,"
                               " first_started = CASE WHEN excluded.first_started < %1.first_started"
                               " THEN excluded.first_started ELSE %1.first_started END")
                    .arg(QLatin1String(table), QLatin1String(column)),
                {day, name, run.Started}, error);
}

bool ReadKeptDays(const QSqlDatabase& db, const QString& fromDay, const QString& toDay, QList<TDayYield>& days,
                  QSqlError& error)
{
    days.clear();
    QStringList terms;
    QVariantList values;
    if (!fromDay.isEmpty()) {
        terms << QStringLiteral("day >= ?");
        values << fromDay;
    }
    if (!toDay.isEmpty()) {
        terms << QStringLiteral("day < ?");
        values << toDay;
    }
    // The same condition and values serve all three queries below, since each table has a `day`
    // column.
    const QString where = terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    QSqlQuery query(db);
    if (!ExecPrepared(query, QStringLiteral("SELECT day, %1 FROM yield_days%2 ORDER BY day").arg(FigureList(QString()), where),
              values, error))
        return false;
    while (query.next()) {
        TDayYield day;
        day.Day = query.value(0).toString();
        // Pointers in TFigure's order; column 0 is the day, so figure i is in column i + 1. The
        // array is sized by FigureCount, so an entry left out would be a null pointer that the
        // loop writes through.
        int* const counts[FigureCount] = {&day.Runs,         &day.Passes,      &day.SingleTests, &day.Boards,
                                          &day.FirstRuns,    &day.FirstPassed, &day.FinalPassed, &day.Retests,
                                          &day.FifoWarnings, &day.Unserialised, &day.UnserialisedPasses,
                                          &day.Aborted,      &day.Errors};
        for (int i = 0; i < FigureCount; ++i)
            *counts[i] = query.value(i + 1).toInt();
        days.append(day);
    }
    // One result at a time: PostgreSQL's driver keeps only the latest query's.
    QSqlQuery failures(db);
    // Sorting by day first is what AttachCounts needs; within a day the sections come in the order
    // in which they first failed.
    if (!ExecPrepared(failures,
              QStringLiteral("SELECT day, section, runs FROM yield_failures%1 ORDER BY day, first_started, section").arg(where),
              values, error) ||
        !AttachCounts(failures, &TDayYield::FailuresBySection, days, error))
        return false;
    QSqlQuery errors(db);
    return ExecPrepared(errors,
               QStringLiteral("SELECT day, cause, runs FROM yield_errors%1 ORDER BY day, first_started, cause").arg(where),
               values, error) &&
           AttachCounts(errors, &TDayYield::ErrorsByCause, days, error);
}

}  // namespace records
