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

}  // namespace

void TSqliteKind::Configure(QSqlDatabase& db, const TDatabaseAddress& address, int busyTimeoutMs) const
{
    db.setDatabaseName(address.FilePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
}

bool TSqliteKind::Prepare(QSqlDatabase& db, QSqlError& error) const
{
    // Write-ahead logging: a station killed mid-write leaves the last committed state, and
    // readers elsewhere do not block a writer.
    if (!Run(db, QStringLiteral("PRAGMA journal_mode=WAL"), error))
        return false;
    QSqlError ignored;
    Run(db, QStringLiteral("PRAGMA synchronous=NORMAL"), ignored);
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

}  // namespace records
