#pragma once

#include "databasekind.h"

namespace records {

// A PostgreSQL server: every wait on it bounded, the schema changed under an advisory lock.
class TPostgresKind final : public TDatabaseKind {
public:
    // In seconds; Configure also turns it into the statement timeout, 5 * 1000 = 5000 ms, and
    // CallLimit is twice that, 10000 ms.
    static constexpr int ConnectTimeoutSeconds = 5;

    TId Id() const override { return Postgres; }
    QString DriverName() const override { return QStringLiteral("QPSQL"); }
    QString AutoIdType() const override { return QStringLiteral("BIGSERIAL PRIMARY KEY"); }
    QString BlobType() const override { return QStringLiteral("BYTEA"); }
    QString KeyedTableSuffix() const override { return {}; }
    // So that two stations storing runs of one board count them one after the other.
    QString RowLockSuffix() const override { return QStringLiteral(" FOR UPDATE"); }
    // clock_timestamp() moves on within a transaction, where now() would stay at its start.
    QString NowUtcTextExpression() const override
    {
        return QStringLiteral("to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')");
    }

    void Configure(QSqlDatabase& db, const TDatabaseAddress& address, int busyTimeoutMs, bool readOnly) const override;
    bool Prepare(QSqlDatabase&, bool, QSqlError&) const override { return true; }
    QString TablesSql() const override
    {
        return QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()");
    }
    void SetBusyTimeoutMs(QSqlDatabase&, int) const override {}

    bool BeginWrite(QSqlDatabase& db, QSqlError& error) const override;
    QSqlError EndWrite(QSqlDatabase& db, bool commit) const override;
    bool RefusesValues(const QSqlError& error) const override;
    bool BeginSchemaWrite(QSqlDatabase& db, QSqlError& error) const override;

    int ServerSocket(const QSqlDatabase& db) const override;
    std::chrono::milliseconds CallLimit() const override;
    std::chrono::milliseconds UpgradeLimit() const override;
};

}  // namespace records
