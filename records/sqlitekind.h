/*
 * Answers for SQLite what the shared store code asks of each database: SQL fragments that differ
 * between databases, how to open and prepare a connection, and how a write begins and ends.
 * BeginWrite takes the file's single write lock at once, so a write and a schema change start the
 * same way and no row needs a lock of its own.
 */
#pragma once

#include "databasekind.h"

namespace records {

// A SQLite file: write-ahead logging, and the write lock taken before a write's first read.
class TSqliteKind final : public TDatabaseKind {
public:
    TId Id() const override { return Sqlite; }
    QString DriverName() const override { return QStringLiteral("QSQLITE"); }
    // AUTOINCREMENT keeps SQLite from giving a deleted row's id to a new one.
    QString AutoIdType() const override { return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"); }
    QString BlobType() const override { return QStringLiteral("BLOB"); }
    QString KeyedTableSuffix() const override { return QStringLiteral(" WITHOUT ROWID"); }
    QString RowLockSuffix() const override { return {}; }
    QString NowUtcTextExpression() const override { return QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"); }

    void Configure(QSqlDatabase& db, const TDatabaseAddress& address, int busyTimeoutMs, bool readOnly) const override;
    bool Prepare(QSqlDatabase& db, bool readOnly, QSqlError& error) const override;
    QString TablesSql() const override
    {
        // Leaves out SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT brings
        // with it.
        return QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite_%'");
    }
    void SetBusyTimeoutMs(QSqlDatabase& db, int ms) const override;

    bool BeginWrite(QSqlDatabase& db, QSqlError& error) const override;
    QSqlError EndWrite(QSqlDatabase& db, bool commit) const override;
    bool RefusesValues(const QSqlError& error) const override;
    bool BeginSchemaWrite(QSqlDatabase& db, QSqlError& error) const override { return BeginWrite(db, error); }

    // No socket: TWatchedCall drops its watch for a negative one, so nothing is armed.
    int ServerSocket(const QSqlDatabase&) const override { return -1; }
    // Local file: the busy time-out bounds every wait.
    std::chrono::milliseconds CallLimit() const override { return std::chrono::milliseconds::zero(); }
    std::chrono::milliseconds UpgradeLimit() const override { return std::chrono::milliseconds::zero(); }
};

}  // namespace records
