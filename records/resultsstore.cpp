#include "resultsstore.h"

#include "serverwatch.h"
#include "stationtable.h"

#include <QSqlQuery>
#include <QVariant>

namespace records {

TResultsStore::TResultsStore(TDatabaseAddress address) : connection_(std::move(address)) {}

bool TResultsStore::Call(const std::function<bool()>& body)
{
    connection_.ClearError();
    if (!connection_.IsOpen() && !Open())
        return false;
    TWatchedCall watched(connection_.Watch(), connection_.ServerSocket(), connection_.Kind().CallLimit());
    return body() || connection_.Close();
}

bool TResultsStore::Open(int version)
{
    connection_.ClearError();
    if (connection_.IsOpen())
        return true;
    if (!connection_.Connect())
        return false;
    TWatchedCall watched(connection_.Watch(), connection_.ServerSocket(), connection_.Kind().CallLimit());
    // Read once without a lock: a schema that is already current needs none.
    const int current = SchemaVersion();
    if (current < 0 || !NotNewer(current) || (current < version && !Upgrade(version)))
        return connection_.Close();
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

int TResultsStore::SchemaVersion()
{
    QSqlDatabase db = connection_.Database();
    if (!db.tables().contains(QStringLiteral("schema_version")))
        return 0;
    QSqlQuery query(db);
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
    connection_.Rearm(kind.UpgradeLimit());
    const int current = SchemaVersion();
    bool ok = current >= 0 && NotNewer(current);
    for (const TSchemaStep& step : SchemaSteps()) {
        if (!ok || step.Version > targetVersion)
            break;
        if (step.Version <= current)
            continue;
        for (const QString& statement : step.Statements(kind))
            if (!(ok = connection_.Run(statement, what)))
                break;
        if (ok && step.Convert && !step.Convert(db, error))
            ok = connection_.Fail(what, error);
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
    const bool ok = SaveAll(one);
    record = one.front();
    return ok;
}

bool TResultsStore::SaveAll(QList<TRunRecord>& records)
{
    return Call([&] { return writer_.SaveAll(records, alarmBoards_); });
}

bool TResultsStore::History(const THistoryFilter& filter, QList<TRunRecord>& runs)
{
    runs.clear();
    return Call([&] { return reader_.History(filter, runs); });
}

bool TResultsStore::EachRun(const THistoryFilter& filter, const std::function<bool(const TRunRecord&)>& take)
{
    return Call([&] { return reader_.EachRun(filter, take); });
}

bool TResultsStore::CountRuns(const THistoryFilter& filter, qint64& count)
{
    count = 0;
    return Call([&] { return reader_.CountRuns(filter, count); });
}

bool TResultsStore::Run(qint64 id, TRunRecord& record)
{
    return Call([&] { return reader_.Run(id, record); });
}

bool TResultsStore::WriteStation(const TStationState& state)
{
    return Call([&] {
        QSqlError error;
        return WriteStationState(connection_.Database(), connection_.Kind(), state, error) ||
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
