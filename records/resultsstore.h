#pragma once

#include "boardqueries.h"
#include "boardschema.h"
#include "compactschema.h"
#include "databaseaddress.h"
#include "historyfilter.h"
#include "recordwriter.h"
#include "runreader.h"
#include "runrecord.h"
#include "schemasteps.h"
#include "stationstate.h"
#include "storeconnection.h"
#include "yieldquery.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace records {

// The results database: SQLite or PostgreSQL behind Qt SQL, one connection per object. The
// schema is created and upgraded on opening. UI thread only.
class TResultsStore {
public:
    static constexpr int CurrentSchemaVersion = LatestSchemaVersion;
    static constexpr int DefaultBusyTimeoutMs = TStoreConnection::DefaultBusyTimeoutMs;

    // How long after a failed upgrade of the schema the next one is tried.
    static constexpr std::chrono::seconds DefaultUpgradeRetry{60};

    // A read-only store never changes the database: no schema made or upgraded, no setting kept
    // in it changed, no file left beside it.
    explicit TResultsStore(TDatabaseAddress address, TStoreAccess access = TStoreAccess::ReadWrite);
    TResultsStore(const TResultsStore&) = delete;
    TResultsStore& operator=(const TResultsStore&) = delete;

    // Connects and brings the schema to `version` (only tests ask for less than the current one).
    bool Open(int version = CurrentSchemaVersion);
    bool IsOpen() const { return connection_.IsOpen(); }
    // Stores `record` in one transaction and sets its Id, its attempt and its fixture alarm.
    bool Save(TRunRecord& record);
    // Stores `records` in one transaction, each as Save does; a failure stores none of them.
    bool SaveAll(QList<TRunRecord>& records);
    // Stores a record that waited, as Save does, and tells a store that cannot take anything now
    // from one that works but refuses this record for good (Error() then says why).
    TSaveOutcome SaveWaiting(TRunRecord& record);
    // Writes a made-up run as Save does, then rolls the write back: whether the store would take
    // a run, leaving nothing behind.
    bool TryWrite();
    // The latest runs first (or the oldest, as the filter says), without their logs and raw data.
    bool History(const THistoryFilter& filter, QList<TRunRecord>& runs);
    // The runs History would give, in its order, handed to `take` as they are read, a page at a
    // time with their sections: memory stays flat however many there are. `take` returns false to
    // stop early. Offset and Rows aside. In an order other than the picking one a run's Sections
    // hold only its first failing one.
    bool EachRun(const THistoryFilter& filter, const std::function<bool(const TRunRecord&)>& take);
    // How many runs History would give for `filter` without its Offset and Rows.
    bool CountRuns(const THistoryFilter& filter, qint64& count);
    // One run whole; false with an error when there is no such run.
    bool Run(qint64 id, TRunRecord& record);
    // Whether the last Run found no such run, rather than failing to read it.
    bool RunMissing() const { return reader_.RunMissing(); }
    bool Yield(const THistoryFilter& filter, QList<TDayYield>& days);
    // Each bit that failed in the filter's time range and on how many boards.
    bool Bits(const THistoryFilter& filter, QList<TBitCount>& bits);
    int SchemaVersion();
    // The highest run id, 0 when there are none: a cheap way to see whether anyone recorded a run.
    bool LatestRunId(qint64& id);

    // Writes a station's row of live state; false with an error, which the caller may drop.
    bool WriteStation(const TStationState& state);
    // Every station's row of live state, by name.
    bool Stations(QList<TStationRow>& rows);

    // Why the last call failed, in one line without any password.
    QString Error() const { return connection_.Error(); }
    const TDatabaseAddress& Address() const { return connection_.Address(); }
    // How long a SQLite write waits for another station's lock before it gives up.
    void SetBusyTimeoutMs(int ms) { connection_.SetBusyTimeoutMs(ms); }
    // How many distinct boards in a row failing one bit raise the fixture alarm; 0: never.
    void SetFixtureAlarmBoards(int boards) { alarmBoards_ = boards; }
    void SetUpgradeRetry(std::chrono::milliseconds wait) { upgradeRetry_ = wait; }

private:
    // What every call does around its `body`: a fresh error, an open connection with a current
    // schema, a server watched for the call's length, and a connection opened afresh next time
    // after a failure.
    bool Call(const std::function<bool()>& body);
    TSaveOutcome Write(QList<TRunRecord>& records);
    bool NotNewer(int version);
    bool Upgrade(int targetVersion);

    TStoreConnection connection_;
    TRecordWriter writer_{connection_};
    TRunReader reader_{connection_};
    int alarmBoards_ = DefaultFixtureAlarmBoards;
    // A failed upgrade holds the write lock for as long as it ran: for `upgradeRetry_` after it
    // every write fails at once with `upgradeError_`, and its record goes to the fallback file.
    std::chrono::milliseconds upgradeRetry_ = DefaultUpgradeRetry;
    std::chrono::steady_clock::time_point upgradeFailedAt_;
    QString upgradeError_;
};

}  // namespace records
