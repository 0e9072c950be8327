#pragma once

#include "databaseaddress.h"
#include "databasekind.h"
#include "fileidentity.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <memory>

namespace records {

class TServerWatch;

// What a store is opened for: a query opens it read-only and so can never change it.
enum class TStoreAccess { ReadWrite, ReadOnly };

// One connection to the results database and the last error on it: opening, closing after a
// failure, and a watch on a server that stops answering. Knows nothing of the schema.
class TStoreConnection {
public:
    static constexpr int DefaultBusyTimeoutMs = 2000;

    TStoreConnection(TDatabaseAddress address, TStoreAccess access);
    ~TStoreConnection();
    TStoreConnection(const TStoreConnection&) = delete;
    TStoreConnection& operator=(const TStoreConnection&) = delete;

    // Opens the connection; a SQLite file must be a database (or new, or empty, when writing).
    bool Connect();
    bool IsOpen() const { return open_; }
    bool ReadOnly() const { return access_ == TStoreAccess::ReadOnly; }
    // False, with the reason, when the path no longer leads to the SQLite file that is open (deleted,
    // moved or replaced); the connection is then closed, and a replaced file is opened next time.
    bool StillAtItsPath();
    // The database's own tables; false with the error on a file that is no database.
    bool ReadTables(QStringList& tables);
    // After a failed read or write the connection is opened afresh next time: a server may have
    // restarted. Always false, for the failure it ends.
    bool Close();

    QSqlDatabase Database() const;
    const TDatabaseKind& Kind() const { return kind_; }
    const TDatabaseAddress& Address() const { return address_; }

    // Always false, for the failure they record in one line without any password.
    bool Fail(const QString& message);
    bool Fail(const QString& what, const QSqlError& error);
    bool Exec(QSqlQuery& query, const QString& what);
    bool Exec(QSqlQuery& query, const QString& sql, const QVariantList& values, const QString& what);
    // A statement without values, as it is: the PostgreSQL driver cannot prepare DDL.
    bool Run(const QString& statement, const QString& what);
    QString Error() const { return error_; }
    // Whether the last failure was a statement's values refused by a database that otherwise
    // works (see TDatabaseKind::RefusesValues).
    bool RefusedValues() const { return refusedValues_; }
    void ClearError()
    {
        error_.clear();
        refusedValues_ = false;
    }

    void SetBusyTimeoutMs(int ms);
    // The server watch for a call of `limit` (nullptr when there is nothing to watch), and a
    // fresh bound within a call.
    TServerWatch* Watch() const { return watch_.get(); }
    int ServerSocket() const;
    void Rearm(std::chrono::milliseconds limit);

private:
    bool CreateFile();
    bool FailVanished();

    TDatabaseAddress address_;
    const TDatabaseKind& kind_;
    TStoreAccess access_;
    TFileIdentity opened_;  // the SQLite file that is open
    // The file opened before was deleted or moved: a new one is not made behind the line's back.
    bool vanished_ = false;
    QString connectionName_;
    bool open_ = false;
    int busyTimeoutMs_ = DefaultBusyTimeoutMs;
    QString error_;
    bool refusedValues_ = false;
    std::unique_ptr<TServerWatch> watch_;  // a server only
};

}  // namespace records
