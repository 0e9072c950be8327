/*
 * Runs reads and writes through Call, which clears the last error, opens the connection if it is
 * closed, bounds the work in time and closes the connection when the work fails, so that the next
 * call starts with a new one. Opening compares the schema version with the one wanted and upgrades
 * an older schema under a lock. Records pass through Write to the writer, and queries go to the
 * reader or to free functions. They share one connection and its error text, so Error() speaks
 * only for the latest call.
 */
#include "resultsstore.h"

#include "serverwatch.h"
#include "stationtable.h"

#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

namespace records {

TResultsStore::TResultsStore(TDatabaseAddress address, TStoreAccess access) : connection_(std::move(address), access) {}

bool TResultsStore::Call(const std::function<bool()>& body)
{
    connection_.ClearError();
    if (!connection_.IsOpen() && !Open())
        return false;
    // Open's own watch has ended by now, so time spent connecting or upgrading is not taken from
    // the body's limit.
    TWatchedCall watched(connection_.Watch(), connection_.ServerSocket(), connection_.Kind().CallLimit());
    return body() || connection_.Close();
}

bool TResultsStore::Open(int version)
{
    connection_.ClearError();
    // An open connection is not checked again: asking for a higher version here changes nothing
    // until it has been closed.
    if (connection_.IsOpen())
        return true;
    if (!connection_.Connect())
        return false;
    TWatchedCall watched(connection_.Watch(), connection_.ServerSocket(), connection_.Kind().CallLimit());
    // Read once without a lock: a schema that is already current needs none.
    const int current = SchemaVersion();
    // A negative version means it could not be read. In both cases the error is already set, and
    // closing makes the next call look again.
    if (current < 0 || !NotNewer(current))
        return connection_.Close();
    if (current >= version)
        return true;
    const QString where = connection_.Address().Display();
    // Both read-only checks stand before the upgrade, so a read-only store never gets as far as a
    // schema write. Version 0 is a database without tables, which has its own message.
    if (connection_.ReadOnly() && current == 0)
        return connection_.Fail(QStringLiteral("%1 holds no results yet").arg(where)) || connection_.Close();
    if (connection_.ReadOnly())
        return connection_.Fail(QStringLiteral("the results database %1 has schema version %2, older than this "
                                               "station's %3: the next run of a station upgrades it")
                                    .arg(where)
                                    .arg(current)
                                    .arg(version)) ||
               connection_.Close();
    // With a wait of 60 seconds, a call 20 seconds after the failure gets the old error at once,
    // and one at 60 seconds tries again. The time counts only while an error is kept.
    if (!upgradeError_.isEmpty() && std::chrono::steady_clock::now() < upgradeFailedAt_ + upgradeRetry_)
        return connection_.Fail(upgradeError_ + QStringLiteral("; the upgrade is tried again a minute after it failed")) ||
               connection_.Close();
    if (!Upgrade(version)) {
        upgradeError_ = connection_.Error();
        // Taken after the attempt, so the wait runs from its end, however long it took.
        upgradeFailedAt_ = std::chrono::steady_clock::now();
        return connection_.Close();
    }
    upgradeError_.clear();
    return true;
}

bool TResultsStore::NotNewer(int version)
{
    if (version <= CurrentSchemaVersion)
        return true;
    return connection_.Fail(QStringLiteral("the results database %1 has schema version %2, newer than this station's %3; "
                                           "update the station")
                                .arg(connection_.Address().Display())
                                .arg(version)
                                .arg(CurrentSchemaVersion));
}

// Gives 0 for a database with no tables, so that every schema step applies, and -1 with the error
// set when the version cannot be told.
int TResultsStore::SchemaVersion()
{
    QStringList tables;
    if (!connection_.ReadTables(tables))
        return -1;
    if (!tables.contains(QStringLiteral("schema_version"))) {
        if (tables.isEmpty())
            return 0;
        // Another program's database: the station makes its tables only in an empty or new one.
        connection_.Fail(QStringLiteral("%1 holds another program's tables, not a station's results; name another file "
                                        "or database")
                             .arg(connection_.Address().Display()));
        return -1;
    }
    QSqlQuery query(connection_.Database());
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version"))) {
        connection_.Fail(QStringLiteral("cannot read the schema version"), query.lastError());
        return -1;
    }
    if (!query.next()) {
        connection_.Fail(QStringLiteral("the results database has no schema version"));
        return -1;
    }
    return query.value(0).toInt();
}

// Many stations may open a new or older database at once: each upgrades in one transaction that
// holds the schema's lock and reads the version again inside it, so the first does the work and
// the others find it done.
bool TResultsStore::Upgrade(int targetVersion)
{
    QSqlDatabase db = connection_.Database();
    const TDatabaseKind& kind = connection_.Kind();
    const QString what = QStringLiteral("cannot upgrade the results database %1").arg(connection_.Address().Display());
    QSqlError error;
    if (!kind.BeginSchemaWrite(db, error))
        return connection_.Fail(what, error);
    // The watch Open started has the limit of an ordinary call; once the lock is held, the upgrade
    // gets its own.
    connection_.Rearm(kind.UpgradeLimit());
    const int current = SchemaVersion();
    // Checked again under the lock, as another station may have moved the schema on, even past
    // this program's version, since Open read it.
    bool ok = current >= 0 && NotNewer(current);
    // Steps must come in rising order, since the first one above the target ends the loop. From
    // version 2 to target 4, steps 1 and 2 are skipped, 3 and 4 run, and 5 stops it.
    for (const TSchemaStep& step : SchemaSteps()) {
        if (!ok || step.Version > targetVersion)
            break;
        if (step.Version <= current)
            continue;
        // The break leaves only this inner loop; ok, now false, skips the rest of the step and
        // ends the outer loop on its next round.
        for (const QString& statement : step.Statements(kind))
            if (!(ok = connection_.Run(statement, what)))
                break;
        if (ok && step.Convert && !step.Convert(db, error))
            ok = connection_.Fail(what, error);
        // UPDATE adds no row, so the first step's statements have to put one in schema_version.
        if (ok)
            ok = connection_.Run(QStringLiteral("UPDATE schema_version SET version = %1").arg(step.Version), what);
    }
    if (ok && (error = kind.EndWrite(db, true)).isValid())
        ok = connection_.Fail(what, error);
    if (!ok)
        kind.EndWrite(db, false);
    return ok;
}

bool TResultsStore::Save(TRunRecord& record)
{
    QList<TRunRecord> one{record};
    const bool ok = Write(one) == TSaveOutcome::Stored;
    // Copied back on failure too: the uuid and outcome the writer filled in then go with the
    // record into the fallback file.
    record = one.front();
    return ok;
}

bool TResultsStore::SaveAll(QList<TRunRecord>& records) { return Write(records) == TSaveOutcome::Stored; }

TSaveOutcome TResultsStore::SaveWaiting(TRunRecord& record)
{
    QList<TRunRecord> one{record};
    TSaveOutcome outcome = Write(one);
    // A refusal is believed only after two checks: the trial run must go in, and the record must
    // be refused a second time. If the trial fails, the record is left as it was and Error() gives
    // the trial's reason.
    if (outcome == TSaveOutcome::Refused) {
        // A store that refuses a made-up run as well refuses everything: the fault is the store's.
        if (!TryWrite())
            return TSaveOutcome::StoreUnavailable;
        // Once more, so that a refusal caused by another station's write at the same moment (two
        // of them counting the same day) is not taken for one that comes back every time.
        outcome = Write(one);
    }
    record = one.front();
    return outcome;
}

TSaveOutcome TResultsStore::Write(QList<TRunRecord>& records)
{
    // Never recorded into a file no path reaches.
    connection_.ClearError();
    if (!connection_.StillAtItsPath())
        return TSaveOutcome::StoreUnavailable;
    // Stays so when Call fails before the body runs, as when the store cannot be opened. Call
    // gives only true or false, so the writer's finer answer comes out through this variable.
    TSaveOutcome outcome = TSaveOutcome::StoreUnavailable;
    Call([&] { return (outcome = writer_.SaveAll(records, alarmBoards_)) == TSaveOutcome::Stored; });
    return outcome;
}

bool TResultsStore::TryWrite()
{
    // Has no uuid, so the writer makes a new one and the trial goes through the full insert
    // instead of stopping at a run already stored.
    TRunRecord probe;
    probe.Started = probe.Ended = QDateTime::currentDateTimeUtc();
    probe.Host = probe.Station = QSysInfo::machineHostName();
    probe.ProgramVersion = QStringLiteral("");
    probe.Kind = QStringLiteral("single");
    probe.Fifo = QStringLiteral("not run");
    QList<TRunRecord> records{probe};
    return Call([&] { return writer_.SaveAll(records, alarmBoards_, false) == TSaveOutcome::Stored; });
}

bool TResultsStore::History(const THistoryFilter& filter, QList<TRunRecord>& runs)
{
    // The reader appends, so old entries would stay in the list. After a failure it may hold runs
    // whose sections were not all read.
    runs.clear();
    return Call([&] { return reader_.History(filter, runs); });
}

bool TResultsStore::EachRun(const THistoryFilter& filter, const std::function<bool(const TRunRecord&)>& take)
{
    // Runs are handed over while reading goes on, so a false result can come after `take` has
    // already had some of them.
    return Call([&] { return reader_.EachRun(filter, take); });
}

bool TResultsStore::CountRuns(const THistoryFilter& filter, qint64& count)
{
    count = 0;
    return Call([&] { return reader_.CountRuns(filter, count); });
}

bool TResultsStore::Run(qint64 id, TRunRecord& record)
{
    // An id that does not exist fails like a read error and closes the connection too; RunMissing
    // tells the two apart. On false, `record` may be partly filled.
    return Call([&] { return reader_.Run(id, record); });
}

bool TResultsStore::WriteStation(const TStationState& state)
{
    // The free functions report through a QSqlError of their own; Fail moves it to the connection,
    // where Error() finds it.
    return Call([&] {
        QSqlError error;
        QSqlDatabase db = connection_.Database();
        return WriteStationState(db, connection_.Kind(), state, error) ||
               connection_.Fail(QStringLiteral("cannot write the station's state"), error);
    });
}

bool TResultsStore::Stations(QList<TStationRow>& rows)
{
    rows.clear();
    return Call([&] {
        QSqlError error;
        return ReadStationRows(connection_.Database(), connection_.Kind(), rows, error) ||
               connection_.Fail(QStringLiteral("cannot read the stations"), error);
    });
}

bool TResultsStore::LatestRunId(qint64& id)
{
    // Stays 0 when the call fails, so only the return value tells that from a database without
    // runs.
    id = 0;
    return Call([&] { return reader_.LatestRunId(id); });
}

bool TResultsStore::Yield(const THistoryFilter& filter, QList<TDayYield>& days)
{
    days.clear();
    return Call([&] {
        QSqlError error;
        return ReadYield(connection_.Database(), filter, days, error) ||
               connection_.Fail(QStringLiteral("cannot read the yield"), error);
    });
}

bool TResultsStore::Bits(const THistoryFilter& filter, QList<TBitCount>& bits)
{
    bits.clear();
    return Call([&] {
        QSqlError error;
        return ReadFailedBits(connection_.Database(), filter, bits, error) ||
               connection_.Fail(QStringLiteral("cannot read the failing bits"), error);
    });
}

}  // namespace records
