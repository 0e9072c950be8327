#include "storeconnection.h"

#include "preparedquery.h"
#include "serverwatch.h"

#include <QAtomicInt>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace records {

namespace {

QAtomicInt connectionCount;
// SQLite's words for a file, or a side file of it, that this user cannot write.
const char* const ReadOnlyDatabaseText = "readonly database";

}  // namespace

TStoreConnection::TStoreConnection(TDatabaseAddress address, TStoreAccess access)
    : address_(std::move(address)),
      kind_(TDatabaseKind::For(address_)),
      access_(access),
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
        if (file.exists() && !file.isFile())
            return Fail(QStringLiteral("%1 is not a results database: it is not a plain file").arg(address_.FilePath));
        if (!file.exists() && ReadOnly())
            return Fail(QStringLiteral("there is no results database at %1").arg(address_.FilePath));
        if (!file.exists() && vanished_)
            return FailVanished();
        if (!file.exists() && !CreateFile())
            return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(connectionName_) ? Database()
                                                              : QSqlDatabase::addDatabase(driver, connectionName_);
    kind_.Configure(db, address_, busyTimeoutMs_, ReadOnly());
    const QString what = QStringLiteral("cannot open %1").arg(address_.Display());
    if (!db.open())
        return Fail(what, db.lastError());
    if (kind_.ServerSocket(db) >= 0 && !watch_)
        watch_ = std::make_unique<TServerWatch>();
    open_ = true;
    // A file that is no database is found before anything is written to it.
    QStringList tables;
    if (!ReadTables(tables))
        return Close();
    // Before any setting is written into it.
    if (!tables.isEmpty() && !tables.contains(QStringLiteral("schema_version"))) {
        Fail(QStringLiteral("%1 holds another program's tables, not a station's results; name another file or database")
                 .arg(address_.Display()));
        return Close();
    }
    QSqlError error;
    if (!kind_.Prepare(db, ReadOnly(), error)) {
        Fail(what, error);
        return Close();
    }
    opened_ = TFileIdentity::Of(address_.Postgres ? QString() : address_.FilePath);
    vanished_ = false;
    return true;
}

// Made by the station itself, so that the mode follows the umask as every other file does (a
// line that shares the store between users sets a group-writable one); SQLite gives its side
// files the store's own mode.
bool TStoreConnection::CreateFile()
{
    constexpr mode_t AnyoneMayWrite = 0666;
    const int fd = ::open(QFile::encodeName(address_.FilePath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          AnyoneMayWrite);
    if (fd < 0 && errno != EEXIST)
        return Fail(QStringLiteral("cannot create %1: %2").arg(address_.FilePath, QString::fromLocal8Bit(strerror(errno))));
    if (fd >= 0)
        ::close(fd);
    return true;
}

bool TStoreConnection::StillAtItsPath()
{
    if (address_.Postgres || !open_)
        return true;
    const TFileIdentity now = TFileIdentity::Of(address_.FilePath);
    if (now == opened_)
        return true;
    Close();
    if (now.Exists)
        return true;  // replaced: the file now at the path is opened next
    vanished_ = true;
    return FailVanished();
}

// Never made again behind the line's back: a new empty store would split its records.
bool TStoreConnection::FailVanished()
{
    return Fail(QStringLiteral("%1 was deleted or moved while the station had it open; put it back, or restart the "
                               "station to begin a new one")
                    .arg(address_.FilePath));
}

bool TStoreConnection::ReadTables(QStringList& tables)
{
    tables.clear();
    QSqlQuery query(Database());
    if (!query.exec(kind_.TablesSql())) {
        // A store whose side files this user may not write is a store all the same.
        const bool denied = query.lastError().text().contains(QLatin1String(ReadOnlyDatabaseText));
        return Fail((denied ? QStringLiteral("cannot read %1") : QStringLiteral("%1 is not a results database"))
                        .arg(address_.Display()),
                    query.lastError());
    }
    while (query.next())
        tables << query.value(0).toString();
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
    error_ = message.simplified();
    refusedValues_ = false;
    return false;
}

bool TStoreConnection::Fail(const QString& what, const QSqlError& error)
{
    QString detail = error.text().trimmed();
    // Another user's files beside the store, or the store's own mode: the line guide says how to share one.
    if (detail.contains(QLatin1String(ReadOnlyDatabaseText)))
        detail += QStringLiteral(" (this user cannot write %1 or its -wal and -shm files: give the line's users one group"
                                 " that may write them)")
                      .arg(address_.FilePath);
    // The address in `what` is rebuilt without its password; a driver's text that holds it is left out whole.
    if (address_.Reveals(detail))
        detail.clear();
    Fail(detail.isEmpty() ? what : what + QStringLiteral(": ") + detail);
    refusedValues_ = kind_.RefusesValues(error);
    return false;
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
