#include "postgreskind.h"

#include "connectoptions.h"
#include "databaseaddress.h"

#include <libpq-fe.h>

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

namespace records {

namespace {

// A whole call on a server that stopped answering.
constexpr std::chrono::milliseconds PostgresCallLimit{2 * TPostgresKind::ConnectTimeoutSeconds * 1000};
// Statements longer than any other.
constexpr std::chrono::minutes PostgresUpgradeLimit{30};
// The advisory lock that one station at a time holds while it creates or upgrades the schema; the
// same number in every station.
constexpr qint64 SchemaLockKey = 0x6272697363610001;
const char* const DataExceptionClass = "22";
const char* const ConstraintClass = "23";

bool Run(QSqlDatabase& db, const QString& statement, QSqlError& error)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    error = query.lastError();
    return false;
}

}  // namespace

void TPostgresKind::Configure(QSqlDatabase& db, const TDatabaseAddress& address, int, bool readOnly) const
{
    db.setHostName(address.Host);
    if (address.Port)
        db.setPort(address.Port);
    db.setUserName(address.User);
    db.setPassword(address.Password);
    db.setDatabaseName(address.DatabaseName);
    db.setConnectOptions(ConnectOptions(address, ConnectTimeoutSeconds, readOnly));
}

bool TPostgresKind::BeginWrite(QSqlDatabase& db, QSqlError& error) const
{
    if (db.transaction())
        return true;
    error = db.lastError();
    return false;
}

QSqlError TPostgresKind::EndWrite(QSqlDatabase& db, bool commit) const
{
    return (commit ? db.commit() : db.rollback()) ? QSqlError() : db.lastError();
}

// SQLSTATE classes 22 (data exception: a value too long, of the wrong type, out of range) and 23
// (integrity constraint violation: not null, check, foreign key, unique).
bool TPostgresKind::RefusesValues(const QSqlError& error) const
{
    const QString state = error.nativeErrorCode();
    return state.startsWith(QLatin1String(DataExceptionClass)) || state.startsWith(QLatin1String(ConstraintClass));
}

bool TPostgresKind::BeginSchemaWrite(QSqlDatabase& db, QSqlError& error) const
{
    if (!BeginWrite(db, error))
        return false;
    // Statements without values run as they are: the driver cannot prepare DDL.
    if (Run(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLockKey), error) &&
        Run(db, QStringLiteral("SET LOCAL statement_timeout = %1").arg(UpgradeLimit().count()), error))
        return true;
    db.rollback();
    return false;
}

int TPostgresKind::ServerSocket(const QSqlDatabase& db) const
{
    if (!db.isOpen())
        return -1;
    QVariant handle = db.driver()->handle();
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return -1;
    PGconn* connection = *static_cast<PGconn* const*>(handle.data());
    return connection ? PQsocket(connection) : -1;
}

std::chrono::milliseconds TPostgresKind::CallLimit() const { return PostgresCallLimit; }

std::chrono::milliseconds TPostgresKind::UpgradeLimit() const { return PostgresUpgradeLimit; }

}  // namespace records
