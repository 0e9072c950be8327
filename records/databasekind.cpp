#include "databasekind.h"

#include "databaseaddress.h"
#include "postgreskind.h"
#include "sqlitekind.h"

namespace records {

namespace {

const TSqliteKind SqliteKind;
const TPostgresKind PostgresKind;

}  // namespace

const TDatabaseKind& TDatabaseKind::For(const TDatabaseAddress& address)
{
    return address.Postgres ? static_cast<const TDatabaseKind&>(PostgresKind) : SqliteKind;
}

const TDatabaseKind& TDatabaseKind::Of(const QSqlDatabase& db)
{
    return db.driverName() == PostgresKind.DriverName() ? static_cast<const TDatabaseKind&>(PostgresKind) : SqliteKind;
}

}  // namespace records
