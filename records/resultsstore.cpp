#include "resultsstore.h"

#include "compactschema.h"
#include "gzipdata.h"
#include "logcodec.h"
#include "preparedquery.h"
#include "recordjson.h"
#include "serverwatch.h"
#include "stationtable.h"
#include "yieldfigures.h"

#include <libpq-fe.h>

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <iterator>
#include <limits>
#include <optional>

namespace records {

namespace {

constexpr int ConnectTimeoutSeconds = 5;
// A whole call (a record and its sections, a history page) on a server that stopped answering.
constexpr std::chrono::milliseconds CallLimit{2 * ConnectTimeoutSeconds * 1000};
// An upgrade rewrites every run: minutes for a line's year, in statements longer than any other.
constexpr std::chrono::minutes UpgradeLimit{30};
const char* const SectionFailed = "FAIL";

QAtomicInt connectionCount;

QString OneLine(QString text) { return text.simplified(); }

QSqlDatabase Database(const QString& name) { return QSqlDatabase::database(name, false); }

// Version 1: the runs and their sections.
QStringList CreateStatements(bool postgres)
{
    const QString id = postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    const QString blob = postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    return {
        QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"),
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
            .arg(id, blob),
        QStringLiteral("CREATE TABLE sections ("
                       " run_id BIGINT NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
                       " position INTEGER NOT NULL, name TEXT NOT NULL, verdict TEXT NOT NULL,"
                       " PRIMARY KEY (run_id, position))"),
    };
}

// Version 2: the first failing section kept with the run, and runs found by time quickly.
QStringList UpgradeTo2Statements(bool)
{
    return {
        QStringLiteral("ALTER TABLE runs ADD COLUMN first_failure TEXT"),
        QStringLiteral("UPDATE runs SET first_failure = (SELECT s.name FROM sections s WHERE s.run_id = runs.id"
                       " AND s.verdict = 'FAIL' ORDER BY s.position LIMIT 1)"),
        QStringLiteral("CREATE INDEX runs_started ON runs (started_utc)"),
        QStringLiteral("UPDATE schema_version SET version = 2"),
    };
}

// Version 3: each run's identity, kept once. Runs stored before it keep NULL: their identity is
// unknown, a made-up one would match nothing, and a unique index holds any number of NULLs.
QStringList UpgradeTo3Statements(bool)
{
    return {
        QStringLiteral("ALTER TABLE runs ADD COLUMN run_uuid TEXT"),
        QStringLiteral("CREATE UNIQUE INDEX runs_run_uuid ON runs (run_uuid)"),
        QStringLiteral("UPDATE schema_version SET version = 3"),
    };
}

// Step i brings the schema from version i to version i + 1; a new version appends its step.
using TSchemaStep = QStringList (*)(bool postgres);
QStringList BoardSchemaStep(bool) { return BoardSchemaStatements(); }
// Version 5: raw data as gzip. SQL cannot recompress; the step's conversion does, in C++, inside
// the same transaction.
constexpr int GzipRawDataVersion = 5;
QStringList UpgradeTo5Statements(bool) { return {QStringLiteral("UPDATE schema_version SET version = 5")}; }
const TSchemaStep SchemaSteps[] = {CreateStatements, UpgradeTo2Statements, UpgradeTo3Statements, BoardSchemaStep,
                                   UpgradeTo5Statements, CompactSchemaStatements};
static_assert(std::size(SchemaSteps) == TResultsStore::CurrentSchemaVersion);

// Rewrites the raw data that stations stored with qCompress as gzip, one run at a time so that
// a large database is never read into memory at once. False with the query's error.
bool ConvertRawDataToGzip(QSqlDatabase& db, QSqlError& error)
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

// The advisory lock that one station at a time holds while it creates or upgrades the schema; the
// same number in every station.
constexpr qint64 SchemaLockKey = 0x6272697363610001;

const char* const RunColumns =
    "id, started_utc, ended_utc, host, program_version, kind, single_test, clock_mhz, ref_slot, ref_pid,"
    " test_slot, test_pid, verdict, fifo, fifo_measured_bytes, fifo_expected_bytes, serial, attempt,"
    " static_bits, stream_bits, fixture_alarm, run_uuid";
constexpr int RunColumnCount = 22;
// Sections are read for this many runs at a time, by their ids.
constexpr int SectionBatch = 500;
// Runs a streamed read holds at once.
constexpr int StreamPage = 500;
// Rows of a sorted streamed read within one call's time limit.
constexpr int EachRunStretch = 10000;

TRunRecord RunFromQuery(const QSqlQuery& query)
{
    TRunRecord record;
    record.Id = query.value(0).toLongLong();
    record.Started = FromUtcText(query.value(1).toString());
    record.Ended = FromUtcText(query.value(2).toString());
    record.Host = query.value(3).toString();
    record.ProgramVersion = query.value(4).toString();
    record.Kind = query.value(5).toString();
    record.SingleTest = query.value(6).isNull() ? -1 : query.value(6).toInt();
    record.ClockMHz = query.value(7).toInt();
    record.RefSlot = query.value(8).toInt();
    record.RefPid = query.value(9).toInt();
    record.TestSlot = query.value(10).toInt();
    record.TestPid = query.value(11).toInt();
    record.Passed = query.value(12).toString() == QStringLiteral("PASS");
    record.Fifo = query.value(13).toString();
    record.FifoMeasuredBytes = query.value(14).toDouble();
    record.FifoExpectedBytes = query.value(15).toInt();
    record.Serial = query.value(16).toString();
    record.Attempt = query.value(17).toInt();
    record.StaticBits = quint32(query.value(18).toLongLong());
    record.StreamBits = quint16(query.value(19).toInt());
    record.FixtureAlarm = query.value(20).toString();
    record.Uuid = query.value(21).toString();
    return record;
}

// The WHERE clause of a filter, and its values in order.
QString WhereClause(const THistoryFilter& filter, QVariantList& values)
{
    QStringList terms;
    // Written as the partial indexes are, so that the database uses them.
    if (filter.FailuresOnly)
        terms << QStringLiteral("verdict = 'FAIL'");
    if (filter.WarningsOnly)
        terms << QStringLiteral("verdict = 'PASS' AND fifo = 'mismatch'");
    if (!filter.Serial.isEmpty()) {
        terms << QStringLiteral("serial = ?");
        values << filter.Serial;
    }
    QString range = TimeTerms(filter, values);
    if (!range.isEmpty())
        terms << range;
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

// The ORDER BY terms of an order other than Picked: a fixed list, never text from outside, ties
// broken by start and id in the same direction so that pages do not overlap.
QString OrderTerms(TRunOrder order, bool descending)
{
    QStringList keys;
    switch (order) {
    case TRunOrder::Picked:
    case TRunOrder::Started: break;
    case TRunOrder::Id: break;
    case TRunOrder::Serial: keys << QStringLiteral("serial"); break;
    case TRunOrder::Attempt: keys << QStringLiteral("attempt"); break;
    case TRunOrder::Boards: keys << QStringLiteral("ref_slot") << QStringLiteral("test_slot"); break;
    case TRunOrder::Kind: keys << QStringLiteral("kind") << QStringLiteral("single_test%1"); break;
    case TRunOrder::Clock: keys << QStringLiteral("clock_mhz"); break;
    case TRunOrder::Verdict: keys << QStringLiteral("verdict") << QStringLiteral("fifo"); break;
    case TRunOrder::FirstFailure: keys << QStringLiteral("first_failure%1"); break;
    case TRunOrder::Host: keys << QStringLiteral("host"); break;
    }
    // An id is unique: ties need no breaking, and the primary key serves the order alone.
    if (order != TRunOrder::Id)
        keys << QStringLiteral("started_utc");
    keys << QStringLiteral("id");
    // A nullable key's NULLs where SQLite puts them, on PostgreSQL too.
    for (QString& key : keys)
        key = key.contains(QStringLiteral("%1"))
                  ? key.arg(descending ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" NULLS FIRST"))
                  : key + (descending ? QStringLiteral(" DESC") : QString());
    return QStringLiteral(" ORDER BY ") + keys.join(QStringLiteral(", "));
}

// Sorted by start the way they were picked, the set needs no second sort.
bool AsPicked(const THistoryFilter& filter)
{
    return filter.Order == TRunOrder::Picked ||
           (filter.Order == TRunOrder::Started && filter.Descending != filter.OldestFirst);
}

// The history query of `filter` and its values; "" when the page lies beyond the set. An order
// other than Picked sorts the picked set in a subquery, unless the set is every run of the filter.
QString HistorySql(const THistoryFilter& filter, QVariantList& values, bool firstFailure = false)
{
    const QString columns = QLatin1String(RunColumns) + (firstFailure ? QStringLiteral(", first_failure") : QString());
    const QString picked = filter.OldestFirst ? QStringLiteral(" ORDER BY started_utc, id")
                                              : QStringLiteral(" ORDER BY started_utc DESC, id DESC");
    qint64 offset = std::max<qint64>(0, filter.Offset);
    qint64 limit = filter.Rows > 0 ? filter.Rows : -1;
    QString sql;
    if (AsPicked(filter)) {
        if (filter.Last > 0) {
            if (offset >= filter.Last)
                return {};
            limit = limit < 0 ? filter.Last - offset : std::min<qint64>(limit, filter.Last - offset);
        }
        sql = QStringLiteral("SELECT %1 FROM runs").arg(columns) + WhereClause(filter, values) + picked;
    } else if (filter.Last > 0) {
        sql = QStringLiteral("SELECT %1 FROM (SELECT %2, first_failure FROM runs").arg(columns, QLatin1String(RunColumns)) +
              WhereClause(filter, values) + picked + QStringLiteral(" LIMIT ?) AS picked") +
              OrderTerms(filter.Order, filter.Descending);
        values << filter.Last;
    } else {
        sql = QStringLiteral("SELECT %1 FROM runs").arg(columns) + WhereClause(filter, values) +
              OrderTerms(filter.Order, filter.Descending);
    }
    if (limit < 0 && offset == 0)
        return sql;
    // Both back ends take a limit beyond any count as none.
    sql += QStringLiteral(" LIMIT ? OFFSET ?");
    values << (limit < 0 ? std::numeric_limits<qint64>::max() : limit) << offset;
    return sql;
}

}  // namespace

TResultsStore::TResultsStore(TDatabaseAddress address)
    : address_(std::move(address)),
      connectionName_(QStringLiteral("brisca-results-") + QString::number(connectionCount.fetchAndAddRelaxed(1)))
{
}

TResultsStore::~TResultsStore()
{
    watch_.reset();
    if (QSqlDatabase::contains(connectionName_)) {
        Database(connectionName_).close();
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

bool TResultsStore::Fail(const QString& message)
{
    error_ = OneLine(message);
    return false;
}

bool TResultsStore::Fail(const QString& what, const QSqlError& error)
{
    QString detail = error.text().trimmed();
    // The address in `what` is rebuilt without its password; a driver's text that holds it is left out whole.
    if (!address_.Password.isEmpty() && detail.contains(address_.Password))
        detail.clear();
    return Fail(detail.isEmpty() ? what : what + QStringLiteral(": ") + detail);
}

bool TResultsStore::Exec(QSqlQuery& query, const QString& what)
{
    if (query.exec())
        return true;
    return Fail(what, query.lastError());
}

bool TResultsStore::Exec(QSqlQuery& query, const QString& sql, const QVariantList& values, const QString& what)
{
    QSqlError error;
    return ExecPrepared(query, sql, values, error) || Fail(what, error);
}

bool TResultsStore::Open(int version)
{
    error_.clear();
    if (open_)
        return true;
    if (!address_.Valid)
        return Fail(address_.Error);
    const QString driver = address_.Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver))
        return Fail(QStringLiteral("Qt's %1 database driver is not installed").arg(driver));
    if (!address_.Postgres) {
        QFileInfo file(address_.FilePath);
        if (!file.absoluteDir().exists())
            return Fail(QStringLiteral("the folder %1 does not exist").arg(file.absolutePath()));
    }

    QSqlDatabase db = QSqlDatabase::contains(connectionName_) ? Database(connectionName_)
                                                              : QSqlDatabase::addDatabase(driver, connectionName_);
    if (address_.Postgres) {
        db.setHostName(address_.Host);
        if (address_.Port)
            db.setPort(address_.Port);
        db.setUserName(address_.User);
        db.setPassword(address_.Password);
        db.setDatabaseName(address_.DatabaseName);
        // Every wait on the server has a bound: connecting, each statement, and a connection whose
        // peer went away (keepalives, and unacknowledged data on TCP).
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=%1;keepalives_interval=1;"
                                            "keepalives_count=3;tcp_user_timeout=%2;options='-c statement_timeout=%2'")
                                 .arg(ConnectTimeoutSeconds)
                                 .arg(ConnectTimeoutSeconds * 1000));
    } else {
        db.setDatabaseName(address_.FilePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs_));
    }
    if (!db.open())
        return Fail(QStringLiteral("cannot open %1").arg(address_.Display()), db.lastError());
    if (address_.Postgres && !watch_)
        watch_ = std::make_unique<TServerWatch>();

    if (!address_.Postgres) {
        // Write-ahead logging: a station killed mid-write leaves the last committed state, and
        // readers elsewhere do not block a writer.
        QSqlQuery pragma(db);
        if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
            Fail(QStringLiteral("cannot open %1").arg(address_.Display()), pragma.lastError());
            db.close();
            return false;
        }
        pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    open_ = true;
    TWatchedCall watched(watch_.get(), ServerSocket(), CallLimit);
    // Read once without a lock: a schema that is already current needs none.
    int current = SchemaVersion();
    if (current < 0 || !NotNewer(current) || (current < version && !Upgrade(version)))
        return Close();
    return true;
}

bool TResultsStore::NotNewer(int version)
{
    if (version <= CurrentSchemaVersion)
        return true;
    return Fail(QStringLiteral("the results database %1 has schema version %2, newer than this station's %3; "
                               "update the station")
                    .arg(address_.Display())
                    .arg(version)
                    .arg(CurrentSchemaVersion));
}

// After a failed read or write the connection is opened afresh next time: a server may have
// restarted. Always false, for the failure it ends.
bool TResultsStore::Close()
{
    // Before the socket is closed and its number given to another.
    if (watch_)
        watch_->Disarm();
    open_ = false;
    Database(connectionName_).close();
    return false;
}

void TResultsStore::SetBusyTimeoutMs(int ms)
{
    busyTimeoutMs_ = ms;
    if (open_ && !address_.Postgres)
        QSqlQuery(Database(connectionName_)).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
}

int TResultsStore::ServerSocket()
{
    if (!address_.Postgres || !open_)
        return -1;
    QVariant handle = Database(connectionName_).driver()->handle();
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return -1;
    PGconn* connection = *static_cast<PGconn* const*>(handle.data());
    return connection ? PQsocket(connection) : -1;
}

int TResultsStore::SchemaVersion()
{
    QSqlDatabase db = Database(connectionName_);
    if (!db.tables().contains(QStringLiteral("schema_version")))
        return 0;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version"))) {
        Fail(QStringLiteral("cannot read the schema version"), query.lastError());
        return -1;
    }
    if (!query.next()) {
        Fail(QStringLiteral("the results database has no schema version"));
        return -1;
    }
    return query.value(0).toInt();
}

// Many stations may open a new or older database at once: each upgrades in one transaction that
// holds the database's write lock (SQLite) or an advisory lock (PostgreSQL) and reads the version
// again inside it, so the first does the work and the others find it done.
bool TResultsStore::Upgrade(int targetVersion)
{
    QSqlDatabase db = Database(connectionName_);
    const QString what = QStringLiteral("cannot upgrade the results database %1").arg(address_.Display());
    auto run = [&](const QString& statement) {
        // Statements without values run as they are: the PostgreSQL driver cannot prepare DDL.
        QSqlQuery query(db);
        return query.exec(statement) || Fail(what, query.lastError());
    };
    bool begun = address_.Postgres
                     ? (db.transaction() || Fail(what, db.lastError())) &&
                           run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLockKey))
                     : run(QStringLiteral("BEGIN IMMEDIATE"));
    if (begun && address_.Postgres) {
        begun = run(QStringLiteral("SET LOCAL statement_timeout = %1").arg(std::chrono::milliseconds(UpgradeLimit).count()));
        if (watch_ && ServerSocket() >= 0)
            watch_->Arm(ServerSocket(), UpgradeLimit);
    }
    if (!begun) {
        db.rollback();
        return false;
    }
    int current = SchemaVersion();
    bool ok = current >= 0 && NotNewer(current);
    for (int step = current; ok && step < targetVersion; ++step) {
        for (const QString& statement : SchemaSteps[step](address_.Postgres))
            if (!(ok = run(statement)))
                break;
        QSqlError error;
        if (ok && step + 1 == GzipRawDataVersion && !ConvertRawDataToGzip(db, error))
            ok = Fail(what, error);
        if (ok && step + 1 == CompactSchemaVersion && !MoveLogsOut(db, error))
            ok = Fail(what, error);
    }
    if (ok)
        ok = address_.Postgres ? db.commit() || Fail(what, db.lastError()) : run(QStringLiteral("COMMIT"));
    if (!ok) {
        if (address_.Postgres)
            db.rollback();
        else
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    }
    return ok;
}

bool TResultsStore::Save(TRunRecord& record)
{
    QList<TRunRecord> one{record};
    bool ok = SaveAll(one);
    record = one.front();
    return ok;
}

bool TResultsStore::SaveAll(QList<TRunRecord>& records)
{
    error_.clear();
    if (!open_ && !Open())
        return false;
    QSqlDatabase db = Database(connectionName_);
    TWatchedCall watched(watch_.get(), ServerSocket(), CallLimit);
    const QString what = QStringLiteral("cannot write to %1").arg(address_.Display());
    // SQLite: the write lock is taken before the first read. A transaction that read first and
    // found another station's commit in between could not wait for the lock: it would fail at
    // once, whatever the busy time-out.
    QSqlQuery begin(db);
    if (address_.Postgres ? !db.transaction() : !begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        Fail(what, address_.Postgres ? db.lastError() : begin.lastError());
        Close();
        return false;
    }
    QList<qint64> ids;
    ids.reserve(records.size());
    for (TRunRecord& record : records) {
        // Each record has the whole limit: a batch is as long as its caller makes it.
        if (watch_ && ServerSocket() >= 0)
            watch_->Arm(ServerSocket(), CallLimit);
        qint64 id = 0;
        if (!Insert(db, record, what, id)) {
            EndWrite(false);
            Close();
            return false;
        }
        ids.append(id);
    }
    if (QSqlError error = EndWrite(true); error.isValid()) {
        Fail(what, error);
        EndWrite(false);
        Close();
        return false;
    }
    for (int i = 0; i < records.size(); ++i)
        records[i].Id = ids[i];
    return true;
}

// Commits (or rolls back) the write transaction that SaveAll began; the error, invalid when none.
QSqlError TResultsStore::EndWrite(bool commit)
{
    QSqlDatabase db = Database(connectionName_);
    if (address_.Postgres)
        return (commit ? db.commit() : db.rollback()) ? QSqlError() : db.lastError();
    QSqlQuery end(db);
    return end.exec(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")) ? QSqlError() : end.lastError();
}

// One record inside the caller's transaction; the caller rolls back on false.
bool TResultsStore::Insert(QSqlDatabase& db, TRunRecord& record, const QString& what, qint64& id)
{
    if (record.Uuid.isEmpty())
        record.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlError queryError;
    QString alarm;
    int attempt = 0;
    if (!AttemptOf(db, record, attempt, queryError) ||
        (record.FixtureAlarm.isEmpty() && !FixtureAlarmOf(db, record, alarmBoards_, alarm, queryError)))
        return Fail(what, queryError);
    record.Attempt = attempt;
    if (record.FixtureAlarm.isEmpty())
        record.FixtureAlarm = alarm;
    QSqlQuery run(db);
    // A record already stored (a move-in that was interrupted, two stations moving the same
    // waiting record) is left as it is, sections and all.
    run.prepare(QStringLiteral(
        "INSERT INTO runs (run_uuid, started_utc, ended_utc, host, program_version, kind, single_test, clock_mhz,"
        " ref_slot, ref_pid, test_slot, test_pid, verdict, first_failure, fifo, fifo_measured_bytes,"
        " fifo_expected_bytes, serial, attempt, static_bits, stream_bits, fixture_alarm)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT (run_uuid) DO NOTHING RETURNING id"));
    for (const QVariant& value : QVariantList{
             record.Uuid, UtcText(record.Started), UtcText(record.Ended), record.Host, record.ProgramVersion, record.Kind,
             record.SingleTest >= 0 ? QVariant(record.SingleTest) : QVariant(QMetaType(QMetaType::Int)),
             record.ClockMHz, record.RefSlot, record.RefPid, record.TestSlot, record.TestPid, record.Verdict(),
             record.FirstFailure().isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                             : QVariant(record.FirstFailure()),
             record.Fifo, record.FifoMeasuredBytes, record.FifoExpectedBytes,
             record.Serial.isNull() ? QString::fromLatin1("") : record.Serial, record.Attempt,
             qint64(record.StaticBits), int(record.StreamBits),
             record.FixtureAlarm.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                           : QVariant(record.FixtureAlarm)})
        run.addBindValue(value);
    bool ok = Exec(run, what);
    bool fresh = ok && run.next();
    if (fresh)
        id = run.value(0).toLongLong();
    run.finish();
    if (ok && !fresh) {
        QSqlQuery stored(db);
        stored.prepare(QStringLiteral("SELECT id FROM runs WHERE run_uuid = ?"));
        stored.addBindValue(record.Uuid);
        ok = Exec(stored, what) && (stored.next() || Fail(what + QStringLiteral(": the run vanished")));
        if (ok)
            id = stored.value(0).toLongLong();
    }
    if (fresh && ok) {
        QSqlQuery logs(db);
        logs.prepare(QStringLiteral("INSERT INTO run_logs (run_id, log, raw_data) VALUES (?, ?, ?)"));
        logs.addBindValue(id);
        logs.addBindValue(PackLog(record.Log));
        logs.addBindValue(record.RawData.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray))
                                                   : QVariant(AsGzip(record.RawData)));
        ok = Exec(logs, what);
    }
    for (int i = 0; fresh && ok && i < record.Sections.size(); ++i) {
        QSqlQuery section(db);
        section.prepare(QStringLiteral("INSERT INTO sections (run_id, position, name, verdict) VALUES (?, ?, ?, ?)"));
        section.addBindValue(id);
        section.addBindValue(i);
        section.addBindValue(record.Sections[i].Name);
        section.addBindValue(record.Sections[i].Failed ? SectionFailed : "PASS");
        ok = Exec(section, what);
    }
    QSqlError yieldError;
    if (fresh && ok && !CountIntoYield(db, record, id, yieldError))
        ok = Fail(what, yieldError);
    if (!ok && error_.isEmpty())
        Fail(what, run.lastError());
    return ok;
}

bool TResultsStore::History(const THistoryFilter& filter, QList<TRunRecord>& runs)
{
    runs.clear();
    error_.clear();
    if (!open_ && !Open())
        return false;
    TWatchedCall watched(watch_.get(), ServerSocket(), CallLimit);
    QVariantList values;
    QString sql = HistorySql(filter, values);
    if (sql.isEmpty())
        return true;
    QSqlQuery query(Database(connectionName_));
    if (!Exec(query, sql, values, QStringLiteral("cannot read the history")))
        return Close();
    while (query.next())
        runs.append(RunFromQuery(query));
    return LoadSections(runs);
}

bool TResultsStore::EachRun(const THistoryFilter& filter, const std::function<bool(const TRunRecord&)>& take)
{
    error_.clear();
    if (!open_ && !Open())
        return false;
    if (!AsPicked(filter))
        return EachRunSorted(filter, take);
    // Each page starts after the last run handed on, by the order's own index: no page costs
    // more than the first, and nothing is held but one page.
    const QString after = filter.OldestFirst ? QStringLiteral("started_utc >= ? AND (started_utc > ? OR id > ?)")
                                             : QStringLiteral("started_utc <= ? AND (started_utc < ? OR id < ?)");
    const QString order = filter.OldestFirst ? QStringLiteral(" ORDER BY started_utc, id")
                                             : QStringLiteral(" ORDER BY started_utc DESC, id DESC");
    int left = filter.Last > 0 ? filter.Last : -1;
    QString lastStarted;
    qint64 lastId = 0;
    for (bool first = true; left != 0; first = false) {
        TWatchedCall watched(watch_.get(), ServerSocket(), CallLimit);
        QVariantList values;
        QString where = WhereClause(filter, values);
        if (!first) {
            where += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + after;
            values << lastStarted << lastStarted << lastId;
        }
        const int page = left > 0 ? std::min(left, StreamPage) : StreamPage;
        QSqlQuery query(Database(connectionName_));
        const QString sql = QStringLiteral("SELECT %1 FROM runs").arg(QLatin1String(RunColumns)) + where + order +
                            QStringLiteral(" LIMIT %1").arg(page);
        if (!Exec(query, sql, values, QStringLiteral("cannot read the history")))
            return Close();
        QList<TRunRecord> runs;
        while (query.next()) {
            runs.append(RunFromQuery(query));
            lastStarted = query.value(1).toString();
            lastId = runs.back().Id;
        }
        query.finish();
        if (!LoadSections(runs))
            return false;
        for (const TRunRecord& run : std::as_const(runs))
            if (!take(run))
                return true;
        if (left > 0)
            left -= int(runs.size());
        if (runs.size() < page)
            break;
    }
    return true;
}

// In an order other than the one the runs are picked in, which has no index to page by: one
// query read as it comes, the first failing section from the run's own column.
bool TResultsStore::EachRunSorted(const THistoryFilter& filter, const std::function<bool(const TRunRecord&)>& take)
{
    QVariantList values;
    QString sql = HistorySql(filter, values, true);
    if (sql.isEmpty())
        return true;
    // The bound is on each stretch of rows, not on the whole: a year of runs takes longer.
    std::optional<TWatchedCall> watched(std::in_place, watch_.get(), ServerSocket(), CallLimit);
    QSqlQuery query(Database(connectionName_));
    if (!Exec(query, sql, values, QStringLiteral("cannot read the history")))
        return Close();
    for (qint64 row = 1; query.next(); ++row) {
        TRunRecord record = RunFromQuery(query);
        QString firstFailure = query.value(RunColumnCount).toString();
        if (!firstFailure.isEmpty())
            record.Sections.append({firstFailure, true});
        if (!take(record))
            return true;
        if (row % EachRunStretch == 0) {
            watched.reset();
            watched.emplace(watch_.get(), ServerSocket(), CallLimit);
        }
    }
    if (query.lastError().isValid()) {
        Fail(QStringLiteral("cannot read the history"), query.lastError());
        return Close();
    }
    return true;
}

bool TResultsStore::CountRuns(const THistoryFilter& filter, qint64& count)
{
    count = 0;
    error_.clear();
    if (!open_ && !Open())
        return false;
    TWatchedCall watched(watch_.get(), ServerSocket(), CallLimit);
    QVariantList values;
    QSqlQuery query(Database(connectionName_));
    const QString sql = QStringLiteral("SELECT count(*) FROM runs") + WhereClause(filter, values);
    if (!Exec(query, sql, values, QStringLiteral("cannot count the runs")))
        return Close();
    if (query.next())
        count = query.value(0).toLongLong();
    if (filter.Last > 0)
        count = std::min<qint64>(count, filter.Last);
    return true;
}

// By the runs' own ids: a board's runs or a month's failures may lie far apart.
bool TResultsStore::LoadSections(QList<TRunRecord>& runs)
{
    QHash<qint64, int> indexOf;
    for (int i = 0; i < runs.size(); ++i)
        indexOf.insert(runs[i].Id, i);
    for (int first = 0; first < runs.size(); first += SectionBatch) {
        // Each batch is one wait on the server, and has the whole bound: a long list that the
        // program is still reading is no sign of a server that stopped answering.
        if (watch_ && ServerSocket() >= 0)
            watch_->Arm(ServerSocket(), CallLimit);
        int count = std::min<int>(SectionBatch, int(runs.size()) - first);
        QVariantList ids;
        for (int i = first; i < first + count; ++i)
            ids << runs[i].Id;
        const QString sql = QStringLiteral("SELECT run_id, name, verdict FROM sections WHERE run_id IN (%1)"
                                           " ORDER BY run_id, position")
                                .arg(QStringList(count, QStringLiteral("?")).join(','));
        QSqlQuery query(Database(connectionName_));
        if (!Exec(query, sql, ids, QStringLiteral("cannot read the sections of runs")))
            return Close();
        while (query.next()) {
            auto found = indexOf.constFind(query.value(0).toLongLong());
            if (found != indexOf.constEnd())
                runs[*found].Sections.append({query.value(1).toString(), query.value(2).toString() == SectionFailed});
        }
    }
    return true;
}

bool TResultsStore::Run(qint64 id, TRunRecord& record)
{
    error_.clear();
    if (!open_ && !Open())
        return false;
    TWatchedCall watched(watch_.get(), ServerSocket(), CallLimit);
    QSqlQuery query(Database(connectionName_));
    query.prepare(QStringLiteral("SELECT %1, log, raw_data FROM runs LEFT JOIN run_logs ON run_id = id WHERE id = ?")
                      .arg(QLatin1String(RunColumns)));
    query.addBindValue(id);
    if (!Exec(query, QStringLiteral("cannot read run %1").arg(id)))
        return Close();
    if (!query.next())
        return Fail(QStringLiteral("there is no run %1").arg(id));
    record = RunFromQuery(query);
    if (!UnpackLog(query.value(RunColumnCount).toByteArray(), record.Log))
        return Fail(QStringLiteral("run %1's log cannot be read: it is damaged").arg(id));
    record.RawData = query.value(RunColumnCount + 1).toByteArray();
    QList<TRunRecord> one{record};
    if (!LoadSections(one))
        return false;
    record = one.front();
    return true;
}

bool TResultsStore::Yield(const THistoryFilter& filter, QList<TDayYield>& days)
{
    days.clear();
    error_.clear();
    if (!open_ && !Open())
        return false;
    TWatchedCall watched(watch_.get(), ServerSocket(), CallLimit);
    QSqlError error;
    if (!ReadYield(Database(connectionName_), filter, days, error)) {
        Fail(QStringLiteral("cannot read the yield"), error);
        return Close();
    }
    return true;
}

bool TResultsStore::Bits(const THistoryFilter& filter, QList<TBitCount>& bits)
{
    bits.clear();
    error_.clear();
    if (!open_ && !Open())
        return false;
    TWatchedCall watched(watch_.get(), ServerSocket(), CallLimit);
    QSqlError error;
    if (!ReadFailedBits(Database(connectionName_), filter, bits, error)) {
        Fail(QStringLiteral("cannot read the failing bits"), error);
        return Close();
    }
    return true;
}

bool TResultsStore::WriteStation(const TStationState& state)
{
    error_.clear();
    if (!open_ && !Open())
        return false;
    TWatchedCall watched(watch_.get(), ServerSocket(), CallLimit);
    QSqlError error;
    if (!WriteStationState(Database(connectionName_), address_.Postgres, state, error)) {
        Fail(QStringLiteral("cannot write the station's state"), error);
        return Close();
    }
    return true;
}

bool TResultsStore::Stations(QList<TStationRow>& rows)
{
    rows.clear();
    error_.clear();
    if (!open_ && !Open())
        return false;
    TWatchedCall watched(watch_.get(), ServerSocket(), CallLimit);
    QSqlError error;
    if (!ReadStationRows(Database(connectionName_), address_.Postgres, rows, error)) {
        Fail(QStringLiteral("cannot read the stations"), error);
        return Close();
    }
    return true;
}

bool TResultsStore::LatestRunId(qint64& id)
{
    id = 0;
    error_.clear();
    if (!open_ && !Open())
        return false;
    TWatchedCall watched(watch_.get(), ServerSocket(), CallLimit);
    QSqlQuery query(Database(connectionName_));
    if (!query.exec(QStringLiteral("SELECT max(id) FROM runs"))) {
        Fail(QStringLiteral("cannot read the latest run"), query.lastError());
        return Close();
    }
    if (query.next())
        id = query.value(0).toLongLong();
    return true;
}

}  // namespace records
