#include "schemasteps.h"

#include "boardschema.h"
#include "compactschema.h"
#include "gzipdata.h"
#include "yieldfigures.h"

#include <QSqlQuery>
#include <QVariant>

#include <iterator>

namespace records {

namespace {

// Version 1: the runs and their sections.
QStringList CreateStatements(const TDatabaseKind& kind)
{
    return {
        QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"),
        QStringLiteral("CREATE TABLE runs ("
                       " id %1,"
                       " started_utc TEXT NOT NULL, ended_utc TEXT NOT NULL,"
                       " host TEXT NOT NULL, program_version TEXT NOT NULL,"
                       " kind TEXT NOT NULL, single_test INTEGER, clock_mhz INTEGER NOT NULL,"
                       " ref_slot INTEGER NOT NULL, ref_pid INTEGER NOT NULL,"
                       " test_slot INTEGER NOT NULL, test_pid INTEGER NOT NULL,"
                       " verdict TEXT NOT NULL,"
                       " fifo TEXT NOT NULL, fifo_measured_bytes DOUBLE PRECISION, fifo_expected_bytes INTEGER,"
                       " log TEXT NOT NULL, raw_data %2)")
            .arg(kind.AutoIdType(), kind.BlobType()),
        QStringLiteral("CREATE TABLE sections ("
                       " run_id BIGINT NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
                       " position INTEGER NOT NULL, name TEXT NOT NULL, verdict TEXT NOT NULL,"
                       " PRIMARY KEY (run_id, position))"),
    };
}

// Version 2: the first failing section kept with the run, and runs found by time quickly.
QStringList FirstFailureStatements(const TDatabaseKind&)
{
    return {
        QStringLiteral("ALTER TABLE runs ADD COLUMN first_failure TEXT"),
        QStringLiteral("UPDATE runs SET first_failure = (SELECT s.name FROM sections s WHERE s.run_id = runs.id"
                       " AND s.verdict = 'FAIL' ORDER BY s.position LIMIT 1)"),
        QStringLiteral("CREATE INDEX runs_started ON runs (started_utc)"),
    };
}

// Version 3: each run's identity, kept once. Runs stored before it keep NULL: their identity is
// unknown, a made-up one would match nothing, and a unique index holds any number of NULLs.
QStringList RunUuidStatements(const TDatabaseKind&)
{
    return {
        QStringLiteral("ALTER TABLE runs ADD COLUMN run_uuid TEXT"),
        QStringLiteral("CREATE UNIQUE INDEX runs_run_uuid ON runs (run_uuid)"),
    };
}

QStringList BoardStatements(const TDatabaseKind&) { return BoardSchemaStatements(); }

QStringList NoStatements(const TDatabaseKind&) { return {}; }

// Version 5: raw data that stations stored with qCompress rewritten as gzip, one run at a time so
// that a large database is never read into memory at once. SQL cannot recompress.
bool ConvertRawDataToGzip(const QSqlDatabase& db, QSqlError& error)
{
    QSqlQuery ids(db);
    ids.setForwardOnly(true);
    if (!ids.exec(QStringLiteral("SELECT id FROM runs WHERE raw_data IS NOT NULL"))) {
        error = ids.lastError();
        return false;
    }
    QList<qint64> runIds;
    while (ids.next())
        runIds.append(ids.value(0).toLongLong());
    QSqlQuery read(db);
    QSqlQuery write(db);
    if (!read.prepare(QStringLiteral("SELECT raw_data FROM runs WHERE id = ?")) ||
        !write.prepare(QStringLiteral("UPDATE runs SET raw_data = ? WHERE id = ?"))) {
        error = read.lastError().isValid() ? read.lastError() : write.lastError();
        return false;
    }
    for (qint64 id : std::as_const(runIds)) {
        read.addBindValue(id);
        if (!read.exec() || !read.next()) {
            error = read.lastError();
            return false;
        }
        const QByteArray stored = read.value(0).toByteArray();
        read.finish();
        const QByteArray gzip = AsGzip(stored);
        if (gzip == stored)
            continue;
        write.addBindValue(gzip);
        write.addBindValue(id);
        if (!write.exec()) {
            error = write.lastError();
            return false;
        }
    }
    return true;
}

// Version 7: the station's name with each run, the unit the fixture alarm counts in (two
// stations on one host never mix their boards); older runs take their host's.
QStringList StationStatements(const TDatabaseKind&)
{
    return {
        QStringLiteral("ALTER TABLE runs ADD COLUMN station TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("UPDATE runs SET station = host"),
        QStringLiteral("DROP INDEX runs_host"),
        QStringLiteral("CREATE INDEX runs_station ON runs (station, started_utc)"),
    };
}

// Version 8: how each run ended. Older runs get it from what they hold: their verdict, and a
// run that was interrupted ended with a section of that name.
QStringList OutcomeStatements(const TDatabaseKind&)
{
    return {
        QStringLiteral("ALTER TABLE runs ADD COLUMN outcome TEXT NOT NULL DEFAULT 'fail'"),
        QStringLiteral("ALTER TABLE runs ADD COLUMN error_cause TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("UPDATE runs SET outcome = 'pass' WHERE verdict = 'PASS'"),
        QStringLiteral("UPDATE runs SET outcome = 'aborted' WHERE verdict = 'FAIL' AND EXISTS (SELECT 1 FROM sections s"
                       " WHERE s.run_id = runs.id AND s.name = 'Interrupted' AND s.position = (SELECT MAX(t.position)"
                       " FROM sections t WHERE t.run_id = runs.id))"),
    };
}

// The kept yield counted again: only runs that tested a board are its attempts.
QStringList OutcomeYieldStatements(const TDatabaseKind& kind)
{
    // A store upgraded by an older program has no yield_errors yet.
    return QStringList{QStringLiteral("DROP TABLE IF EXISTS yield_errors"), QStringLiteral("DROP TABLE yield_failures"),
                       QStringLiteral("DROP TABLE yield_days"), QStringLiteral("DROP TABLE boards")}
           << YieldFiguresStatements(kind);
}

QStringList OutcomeStepStatements(const TDatabaseKind& kind) { return OutcomeStatements(kind) << OutcomeYieldStatements(kind); }

// A new step is a new last row.
constexpr TSchemaStep Steps[] = {
    {1, CreateStatements},
    {2, FirstFailureStatements},
    {3, RunUuidStatements},
    {BoardSchemaVersion, BoardStatements},
    {5, NoStatements, ConvertRawDataToGzip},
    {CompactSchemaVersion, CompactSchemaStatements, MoveLogsOut},
    {7, StationStatements},
    {8, OutcomeStepStatements},
};

constexpr bool NumberedInOrder()
{
    for (int i = 0; i < int(std::size(Steps)); ++i)
        if (Steps[i].Version != i + 1)
            return false;
    return true;
}
static_assert(NumberedInOrder(), "each step brings the schema one version on");
static_assert(std::size(Steps) == LatestSchemaVersion, "LatestSchemaVersion is the last step's");

}  // namespace

std::span<const TSchemaStep> SchemaSteps() { return Steps; }

}  // namespace records
