#include "resultsstore.h"

#include "recordjson.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace records {

namespace {

constexpr int ConnectTimeoutSeconds = 5;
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
QStringList UpgradeTo2Statements()
{
    return {
        QStringLiteral("ALTER TABLE runs ADD COLUMN first_failure TEXT"),
        QStringLiteral("UPDATE runs SET first_failure = (SELECT s.name FROM sections s WHERE s.run_id = runs.id"
                       " AND s.verdict = 'FAIL' ORDER BY s.position LIMIT 1)"),
        QStringLiteral("CREATE INDEX runs_started ON runs (started_utc)"),
        QStringLiteral("UPDATE schema_version SET version = 2"),
    };
}

// Each step brings the schema from the version before it to its own, in one transaction.
QStringList UpgradeStatements(int toVersion, bool postgres)
{
    switch (toVersion) {
    case 1:
        return CreateStatements(postgres);
    case 2:
        return UpgradeTo2Statements();
    case BoardSchemaVersion:
        return BoardSchemaStatements();
    default:
        return {};
    }
}

const char* const RunColumns =
    "id, started_utc, ended_utc, host, program_version, kind, single_test, clock_mhz, ref_slot, ref_pid,"
    " test_slot, test_pid, verdict, fifo, fifo_measured_bytes, fifo_expected_bytes, serial, attempt,"
    " static_bits, stream_bits, fixture_alarm";
constexpr int RunColumnCount = 21;
// Sections are read for this many runs at a time, by their ids.
constexpr int SectionBatch = 500;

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

}  // namespace

TResultsStore::TResultsStore(TDatabaseAddress address)
    : address_(std::move(address)),
      connectionName_(QStringLiteral("brisca-results-") + QString::number(connectionCount.fetchAndAddRelaxed(1)))
{
}

TResultsStore::~TResultsStore()
{
    if (QSqlDatabase::contains(connectionName_)) {
        Database(connectionName_).close();
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

bool TResultsStore::Fail(const QString& message)
{
    error_ = address_.Redact(OneLine(message));
    return false;
}

bool TResultsStore::Fail(const QString& what, const QSqlError& error)
{
    QString detail = error.text().trimmed();
    return Fail(detail.isEmpty() ? what : what + QStringLiteral(": ") + detail);
}

bool TResultsStore::Exec(QSqlQuery& query, const QString& what)
{
    if (query.exec())
        return true;
    return Fail(what, query.lastError());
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
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(ConnectTimeoutSeconds));
    } else {
        db.setDatabaseName(address_.FilePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs_));
    }
    if (!db.open())
        return Fail(QStringLiteral("cannot open %1").arg(address_.Display()), db.lastError());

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
    int current = SchemaVersion();
    if (current < 0 || current > CurrentSchemaVersion) {
        if (current > CurrentSchemaVersion)
            Fail(QStringLiteral("the results database %1 has schema version %2, newer than this station's %3; "
                                "update the station")
                     .arg(address_.Display())
                     .arg(current)
                     .arg(CurrentSchemaVersion));
        open_ = false;
        db.close();
        return false;
    }
    for (int step = current; step < version; ++step) {
        if (!Upgrade(step)) {
            open_ = false;
            db.close();
            return false;
        }
    }
    return true;
}

// After a failed write the connection is opened afresh next time: a server may have restarted.
void TResultsStore::Close()
{
    open_ = false;
    Database(connectionName_).close();
}

void TResultsStore::SetBusyTimeoutMs(int ms)
{
    busyTimeoutMs_ = ms;
    if (open_ && !address_.Postgres)
        QSqlQuery(Database(connectionName_)).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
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

bool TResultsStore::Upgrade(int fromVersion)
{
    QSqlDatabase db = Database(connectionName_);
    QStringList statements = UpgradeStatements(fromVersion + 1, address_.Postgres);
    if (!db.transaction())
        return Fail(QStringLiteral("cannot upgrade the results database"), db.lastError());
    for (const QString& statement : statements) {
        // Statements without values run as they are: the PostgreSQL driver cannot prepare DDL.
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            Fail(QStringLiteral("cannot upgrade the results database to version %1").arg(fromVersion + 1),
                 query.lastError());
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        Fail(QStringLiteral("cannot upgrade the results database"), db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

bool TResultsStore::Save(TRunRecord& record)
{
    error_.clear();
    if (!open_ && !Open())
        return false;
    QSqlDatabase db = Database(connectionName_);
    const QString what = QStringLiteral("cannot write to %1").arg(address_.Display());
    if (!db.transaction()) {
        Fail(what, db.lastError());
        Close();
        return false;
    }
    qint64 id = 0;
    {
        QSqlError queryError;
        QString alarm;
        int attempt = 0;
        if (!AttemptOf(db, record, attempt, queryError) ||
            (record.FixtureAlarm.isEmpty() && !FixtureAlarmOf(db, record, alarmBoards_, alarm, queryError))) {
            Fail(what, queryError);
            db.rollback();
            Close();
            return false;
        }
        record.Attempt = attempt;
        if (record.FixtureAlarm.isEmpty())
            record.FixtureAlarm = alarm;
        QSqlQuery run(db);
        run.prepare(QStringLiteral(
            "INSERT INTO runs (started_utc, ended_utc, host, program_version, kind, single_test, clock_mhz,"
            " ref_slot, ref_pid, test_slot, test_pid, verdict, first_failure, fifo, fifo_measured_bytes,"
            " fifo_expected_bytes, log, raw_data, serial, attempt, static_bits, stream_bits, fixture_alarm)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
        for (const QVariant& value : QVariantList{
                 UtcText(record.Started), UtcText(record.Ended), record.Host, record.ProgramVersion, record.Kind,
                 record.SingleTest >= 0 ? QVariant(record.SingleTest) : QVariant(QMetaType(QMetaType::Int)),
                 record.ClockMHz, record.RefSlot, record.RefPid, record.TestSlot, record.TestPid, record.Verdict(),
                 record.FirstFailure().isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                 : QVariant(record.FirstFailure()),
                 record.Fifo, record.FifoMeasuredBytes, record.FifoExpectedBytes,
                 record.Log.isNull() ? QString::fromLatin1("") : record.Log,
                 record.RawData.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(record.RawData),
                 record.Serial.isNull() ? QString::fromLatin1("") : record.Serial, record.Attempt,
                 qint64(record.StaticBits), int(record.StreamBits),
                 record.FixtureAlarm.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                               : QVariant(record.FixtureAlarm)})
            run.addBindValue(value);
        bool ok = Exec(run, what) && run.next();
        if (ok)
            id = run.value(0).toLongLong();
        run.finish();
        for (int i = 0; ok && i < record.Sections.size(); ++i) {
            QSqlQuery section(db);
            section.prepare(QStringLiteral("INSERT INTO sections (run_id, position, name, verdict) VALUES (?, ?, ?, ?)"));
            section.addBindValue(id);
            section.addBindValue(i);
            section.addBindValue(record.Sections[i].Name);
            section.addBindValue(record.Sections[i].Failed ? SectionFailed : "PASS");
            ok = Exec(section, what);
        }
        if (!ok) {
            if (error_.isEmpty())
                Fail(what, run.lastError());
            db.rollback();
            Close();
            return false;
        }
    }
    if (!db.commit()) {
        Fail(what, db.lastError());
        db.rollback();
        Close();
        return false;
    }
    record.Id = id;
    return true;
}

bool TResultsStore::History(const THistoryFilter& filter, QList<TRunRecord>& runs)
{
    runs.clear();
    error_.clear();
    if (!open_ && !Open())
        return false;
    QVariantList values;
    QString sql = QStringLiteral("SELECT %1 FROM runs").arg(QLatin1String(RunColumns)) + WhereClause(filter, values) +
                  (filter.OldestFirst ? QStringLiteral(" ORDER BY started_utc, id")
                                      : QStringLiteral(" ORDER BY started_utc DESC, id DESC"));
    if (filter.Last > 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << filter.Last;
    }
    QSqlQuery query(Database(connectionName_));
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!Exec(query, QStringLiteral("cannot read the history")))
        return false;
    while (query.next())
        runs.append(RunFromQuery(query));
    return LoadSections(runs);
}

// By the runs' own ids: a board's runs or a month's failures may lie far apart.
bool TResultsStore::LoadSections(QList<TRunRecord>& runs)
{
    QHash<qint64, int> indexOf;
    for (int i = 0; i < runs.size(); ++i)
        indexOf.insert(runs[i].Id, i);
    for (int first = 0; first < runs.size(); first += SectionBatch) {
        int count = std::min<int>(SectionBatch, int(runs.size()) - first);
        QStringList marks(count, QStringLiteral("?"));
        QSqlQuery query(Database(connectionName_));
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT run_id, name, verdict FROM sections WHERE run_id IN (%1)"
                                     " ORDER BY run_id, position")
                          .arg(marks.join(',')));
        for (int i = first; i < first + count; ++i)
            query.addBindValue(runs[i].Id);
        if (!Exec(query, QStringLiteral("cannot read the sections of runs")))
            return false;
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
    QSqlQuery query(Database(connectionName_));
    query.prepare(QStringLiteral("SELECT %1, log, raw_data FROM runs WHERE id = ?").arg(QLatin1String(RunColumns)));
    query.addBindValue(id);
    if (!Exec(query, QStringLiteral("cannot read run %1").arg(id)))
        return false;
    if (!query.next())
        return Fail(QStringLiteral("there is no run %1").arg(id));
    record = RunFromQuery(query);
    record.Log = query.value(RunColumnCount).toString();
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
    QSqlError error;
    if (!ReadYield(Database(connectionName_), filter, days, error))
        return Fail(QStringLiteral("cannot read the yield"), error);
    return true;
}

bool TResultsStore::Bits(const THistoryFilter& filter, QList<TBitCount>& bits)
{
    bits.clear();
    error_.clear();
    if (!open_ && !Open())
        return false;
    QSqlError error;
    if (!ReadFailedBits(Database(connectionName_), filter, bits, error))
        return Fail(QStringLiteral("cannot read the failing bits"), error);
    return true;
}

}  // namespace records
