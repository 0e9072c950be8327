#include "sqlitekind.h"

#include "databaseaddress.h"

#include <QSqlQuery>

namespace records {

namespace {

bool Run(QSqlDatabase& db, const QString& statement, QSqlError& error)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    error = query.lastError();
    return false;
}

// Primary result codes (the driver reports extended ones, whose low byte is the primary).
constexpr int SqliteTooBig = 18;
constexpr int SqliteConstraint = 19;
constexpr int SqliteMismatch = 20;
constexpr int PrimaryCodeMask = 0xff;

}  // namespace

void TSqliteKind::Configure(QSqlDatabase& db, const TDatabaseAddress& address, int busyTimeoutMs, bool readOnly) const
{
    db.setDatabaseName(address.FilePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs) +
                         (readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
}

bool TSqliteKind::Prepare(QSqlDatabase& db, bool readOnly, QSqlError& error) const
{
    if (readOnly)
        return true;
    // Write-ahead logging: a station killed mid-write leaves the last committed state, and
    // readers elsewhere do not block a writer.
    if (!Run(db, QStringLiteral("PRAGMA journal_mode=WAL"), error))
        return false;
    QSqlError ignored;
    // Each commit synced: a run announced as recorded survives a power cut, not only a kill.
    Run(db, QStringLiteral("PRAGMA synchronous=FULL"), ignored);
    Run(db, QStringLiteral("PRAGMA foreign_keys=ON"), ignored);
    return true;
}

void TSqliteKind::SetBusyTimeoutMs(QSqlDatabase& db, int ms) const
{
    QSqlError ignored;
    Run(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(ms), ignored);
}

// The write lock is taken before the first read. A transaction that read first and found another
// station's commit in between could not wait for the lock: it would fail at once, whatever the
// busy time-out.
bool TSqliteKind::BeginWrite(QSqlDatabase& db, QSqlError& error) const
{
    return Run(db, QStringLiteral("BEGIN IMMEDIATE"), error);
}

QSqlError TSqliteKind::EndWrite(QSqlDatabase& db, bool commit) const
{
    QSqlError error;
    Run(db, commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"), error);
    return error;
}

// A constraint (a trigger's RAISE(ABORT) among them), a value of the wrong type, or one longer than
// the database's limit.
bool TSqliteKind::RefusesValues(const QSqlError& error) const
{
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number) & PrimaryCodeMask;
    return number && (code == SqliteTooBig || code == SqliteConstraint || code == SqliteMismatch);
}

}  // namespace records
