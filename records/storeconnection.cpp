/*
 * Opens a named Qt connection on demand, keeps it for later calls and records the last failure as
 * one line of text. Connect does nothing while the connection is open; Close marks it for
 * reopening, and the next Connect configures and prepares it again. For a server it also owns the
 * watch, which must let go of a socket before that socket is closed.
 */
#include "storeconnection.h"

#include "preparedquery.h"
#include "serverwatch.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>

namespace records {

namespace {

// Qt keeps connections by name for the whole process, so each object needs a name of its own.
QAtomicInt connectionCount;

}  // namespace

TStoreConnection::TStoreConnection(TDatabaseAddress address)
    : address_(std::move(address)),
      kind_(TDatabaseKind::For(address_)),
      connectionName_(QStringLiteral("brisca-results-") + QString::number(connectionCount.fetchAndAddRelaxed(1)))
{
}

TStoreConnection::~TStoreConnection()
{
    // Ends the watch's thread first, so that it cannot shut down a socket number already given to
    // something else.
    watch_.reset();
    if (QSqlDatabase::contains(connectionName_)) {
        // The handle is a temporary, gone before removeDatabase, which warns about a connection
        // still in use.
        Database().close();
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

// The `false` keeps Qt from opening the connection by itself, which would bypass Prepare.
QSqlDatabase TStoreConnection::Database() const { return QSqlDatabase::database(connectionName_, false); }

bool TStoreConnection::Connect()
{
    if (open_)
        return true;
    if (!address_.Valid)
        return Fail(address_.Error);
    const QString driver = kind_.DriverName();
    if (!QSqlDatabase::isDriverAvailable(driver))
        return Fail(QStringLiteral("Qt's %1 database driver is not installed").arg(driver));
    if (!address_.Postgres) {
        QFileInfo file(address_.FilePath);
        if (!file.absoluteDir().exists())
            return Fail(QStringLiteral("the folder %1 does not exist").arg(file.absolutePath()));
    }
    // Close leaves the name registered, so a reconnect takes up the same connection.
    QSqlDatabase db = QSqlDatabase::contains(connectionName_) ? Database()
                                                              : QSqlDatabase::addDatabase(driver, connectionName_);
    kind_.Configure(db, address_, busyTimeoutMs_);
    const QString what = QStringLiteral("cannot open %1").arg(address_.Display());
    if (!db.open())
        return Fail(what, db.lastError());
    // Made once and kept across reconnects; each call arms it with the socket of that time.
    if (kind_.ServerSocket(db) >= 0 && !watch_)
        watch_ = std::make_unique<TServerWatch>();
    QSqlError error;
    if (!kind_.Prepare(db, error)) {
        db.close();
        return Fail(what, error);
    }
    open_ = true;
    return true;
}

bool TStoreConnection::Close()
{
    // Before the socket is closed and its number given to another.
    if (watch_)
        watch_->Disarm();
    open_ = false;
    Database().close();
    return false;
}

bool TStoreConnection::Fail(const QString& message)
{
    // Line breaks and runs of blanks become single spaces, which keeps the error to one line.
    error_ = message.simplified();
    return false;
}

bool TStoreConnection::Fail(const QString& what, const QSqlError& error)
{
    QString detail = error.text().trimmed();
    // The address in `what` is rebuilt without its password; a driver's text that holds it is left out whole.
    if (!address_.Password.isEmpty() && detail.contains(address_.Password))
        detail.clear();
    return Fail(detail.isEmpty() ? what : what + QStringLiteral(": ") + detail);
}

bool TStoreConnection::Exec(QSqlQuery& query, const QString& what)
{
    return query.exec() || Fail(what, query.lastError());
}

bool TStoreConnection::Exec(QSqlQuery& query, const QString& sql, const QVariantList& values, const QString& what)
{
    QSqlError error;
    return ExecPrepared(query, sql, values, error) || Fail(what, error);
}

bool TStoreConnection::Run(const QString& statement, const QString& what)
{
    QSqlQuery query(Database());
    return query.exec(statement) || Fail(what, query.lastError());
}

void TStoreConnection::SetBusyTimeoutMs(int ms)
{
    // Kept for the next Connect as well, since a reopened connection is configured from this
    // value.
    busyTimeoutMs_ = ms;
    if (open_) {
        QSqlDatabase db = Database();
        kind_.SetBusyTimeoutMs(db, ms);
    }
}

int TStoreConnection::ServerSocket() const { return open_ ? kind_.ServerSocket(Database()) : -1; }

void TStoreConnection::Rearm(std::chrono::milliseconds limit)
{
    // Arming again replaces the deadline: the limit runs from now, not from the start of the call.
    if (watch_ && ServerSocket() >= 0)
        watch_->Arm(ServerSocket(), limit);
}

}  // namespace records
