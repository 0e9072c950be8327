#pragma once

#include "databaseaddress.h"
#include "databasekind.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <memory>

namespace records {

class TServerWatch;

// One connection to the results database and the last error on it: opening, closing after a
// failure, and a watch on a server that stops answering. Knows nothing of the schema.
class TStoreConnection {
public:
    static constexpr int DefaultBusyTimeoutMs = 2000;

    explicit TStoreConnection(TDatabaseAddress address);
    ~TStoreConnection();
    TStoreConnection(const TStoreConnection&) = delete;
    TStoreConnection& operator=(const TStoreConnection&) = delete;

    bool Connect();
    bool IsOpen() const { return open_; }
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
    void ClearError() { error_.clear(); }

    void SetBusyTimeoutMs(int ms);
    // The server watch for a call of `limit` (nullptr when there is nothing to watch), and a
    // fresh bound within a call.
    TServerWatch* Watch() const { return watch_.get(); }
    int ServerSocket() const;
    void Rearm(std::chrono::milliseconds limit);

private:
    TDatabaseAddress address_;
    const TDatabaseKind& kind_;
    QString connectionName_;
    bool open_ = false;
    int busyTimeoutMs_ = DefaultBusyTimeoutMs;
    QString error_;
    std::unique_ptr<TServerWatch> watch_;  // a server only
};

}  // namespace records
