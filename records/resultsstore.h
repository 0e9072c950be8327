#pragma once

#include "databaseaddress.h"
#include "runrecord.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class QSqlError;
class QSqlQuery;

namespace records {

class TServerWatch;

// Which runs a history or yield query looks at.
struct THistoryFilter {
    int Last = 0;  // the latest N runs; 0: all
    bool FailuresOnly = false;
    QDateTime Since;  // runs started at or after it, when valid
    QDateTime Until;  // runs started before it, when valid
};

// One day's runs.
struct TDayYield {
    QString Day;  // yyyy-MM-dd, UTC
    int Runs = 0;
    int Passes = 0;
    // Full and old-board runs; a single-test run is a diagnosis, not a board's pass through the line.
    int BoardRuns = 0;
    int BoardPasses = 0;
    QList<QPair<QString, int>> FailuresBySection;  // first failing section and how many runs
    double FirstPassYield() const { return BoardRuns ? 100.0 * BoardPasses / BoardRuns : 0.0; }
};

// The results database: SQLite or PostgreSQL behind Qt SQL, one connection per object. The
// schema is created and upgraded on opening. UI thread only.
class TResultsStore {
public:
    static constexpr int CurrentSchemaVersion = 3;
    static constexpr int DefaultBusyTimeoutMs = 2000;

    explicit TResultsStore(TDatabaseAddress address);
    ~TResultsStore();
    TResultsStore(const TResultsStore&) = delete;
    TResultsStore& operator=(const TResultsStore&) = delete;

    // Connects and brings the schema to `version` (only tests ask for less than the current one).
    bool Open(int version = CurrentSchemaVersion);
    bool IsOpen() const { return open_; }
    // Stores `record` in one transaction and sets its Id.
    bool Save(TRunRecord& record);
    // The latest runs first, without their logs and raw data.
    bool History(const THistoryFilter& filter, QList<TRunRecord>& runs);
    // One run whole; false with an error when there is no such run.
    bool Run(qint64 id, TRunRecord& record);
    bool Yield(const THistoryFilter& filter, QList<TDayYield>& days);
    int SchemaVersion();

    // Why the last call failed, in one line without any password.
    QString Error() const { return error_; }
    const TDatabaseAddress& Address() const { return address_; }
    // How long a SQLite write waits for another station's lock before it gives up.
    void SetBusyTimeoutMs(int ms);

private:
    bool Fail(const QString& what, const QSqlError& error);
    bool Fail(const QString& message);
    bool Exec(QSqlQuery& query, const QString& what);
    bool Upgrade(int targetVersion);
    bool NotNewer(int version);
    bool Close();
    bool LoadSections(QList<TRunRecord>& runs);
    // The server connection's socket, or -1 (SQLite, or not connected).
    int ServerSocket();

    TDatabaseAddress address_;
    QString connectionName_;
    bool open_ = false;
    int busyTimeoutMs_ = DefaultBusyTimeoutMs;
    QString error_;
    std::unique_ptr<TServerWatch> watch_;  // PostgreSQL only
};

}  // namespace records
