#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <chrono>

namespace records {

struct TDatabaseAddress;

// What one database kind does its own way: its types, its connection set-up, how a write begins
// and ends, and how long a call may wait. Taken once from the address or the open connection;
// the store never asks which kind it has anywhere else.
class TDatabaseKind {
public:
    enum TId { Sqlite, Postgres };

    virtual ~TDatabaseKind() = default;

    static const TDatabaseKind& For(const TDatabaseAddress& address);
    // The kind of an open connection, by its driver.
    static const TDatabaseKind& Of(const QSqlDatabase& db);

    virtual TId Id() const = 0;
    virtual QString DriverName() const = 0;

    // Column types and table options of CREATE statements.
    virtual QString AutoIdType() const = 0;
    virtual QString BlobType() const = 0;
    // Appended to CREATE TABLE of a table looked up by its key only.
    virtual QString KeyedTableSuffix() const = 0;
    // Appended to a SELECT whose rows the transaction goes on to change.
    virtual QString RowLockSuffix() const = 0;

    // An SQL expression for the store's clock now, as UTC text that sorts as it reads
    // (2026-12-17T04:20:00.123Z): stations whose own clocks disagree still age alike by it.
    virtual QString NowUtcTextExpression() const = 0;
    // Sets up `db` before it is opened; a read-only connection can change nothing, not even a setting
    // kept in the database.
    virtual void Configure(QSqlDatabase& db, const TDatabaseAddress& address, int busyTimeoutMs, bool readOnly) const = 0;
    // Right after opening: the connection's settings; false with the error.
    virtual bool Prepare(QSqlDatabase& db, bool readOnly, QSqlError& error) const = 0;
    // The names of the database's own tables, one a row; fails on a file that is no database.
    virtual QString TablesSql() const = 0;
    virtual void SetBusyTimeoutMs(QSqlDatabase& db, int ms) const = 0;

    // A write transaction that holds the write lock from its start (see the SQLite kind).
    virtual bool BeginWrite(QSqlDatabase& db, QSqlError& error) const = 0;
    // Commits or rolls back what BeginWrite or BeginSchemaWrite began; the error, invalid when none.
    virtual QSqlError EndWrite(QSqlDatabase& db, bool commit) const = 0;
    // Whether `error` says that a statement's values broke a constraint, a type or a length,
    // rather than that the database cannot take anything now.
    virtual bool RefusesValues(const QSqlError& error) const = 0;
    // A write transaction that one station at a time holds while it creates or upgrades the
    // schema, with the upgrade's longer time limit.
    virtual bool BeginSchemaWrite(QSqlDatabase& db, QSqlError& error) const = 0;

    // The connection's socket while it waits on a server, or -1 (nothing to watch).
    virtual int ServerSocket(const QSqlDatabase& db) const = 0;
    // A whole call (a record and its sections, a history page).
    virtual std::chrono::milliseconds CallLimit() const = 0;
    // An upgrade rewrites every run: minutes for a line's year.
    virtual std::chrono::milliseconds UpgradeLimit() const = 0;
};

}  // namespace records
