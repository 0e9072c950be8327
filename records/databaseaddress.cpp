#include "databaseaddress.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace records {

namespace {

const QString Hidden = QStringLiteral("***");
constexpr int MaxPort = 65535;

bool IsPostgresText(const QString& text)
{
    return text.startsWith(QStringLiteral("postgresql://")) || text.startsWith(QStringLiteral("postgres://"));
}

}  // namespace

TDatabaseAddress TDatabaseAddress::Parse(const QString& text)
{
    TDatabaseAddress address;
    if (text.trimmed().isEmpty()) {
        address.Error = QStringLiteral("the database address is empty");
        return address;
    }
    if (!IsPostgresText(text)) {
        // SQLite keeps these in memory, or reads them as URIs that may: a record would vanish at exit.
        if (text == QStringLiteral(":memory:") || text.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
            address.Error = QStringLiteral("'%1' is not a file that can keep results").arg(text.simplified());
            return address;
        }
        address.FilePath = text;
        address.Valid = true;
        return address;
    }

    address.Postgres = true;
    QString rest = text.mid(text.indexOf(QStringLiteral("://")) + 3);
    QString query;
    if (int mark = rest.indexOf('?'); mark >= 0) {
        query = rest.mid(mark + 1);
        rest = rest.left(mark);
    }
    int slash = rest.indexOf('/');
    if (slash < 0 || slash == rest.size() - 1) {
        address.Error = QStringLiteral("the PostgreSQL address names no database (postgresql://USER@HOST/DBNAME)");
        return address;
    }
    address.DatabaseName = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
    QString authority = rest.left(slash);
    // The password may hold '@'; the host never does.
    if (int at = authority.lastIndexOf('@'); at >= 0) {
        QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        int colon = userInfo.indexOf(':');
        address.User = QUrl::fromPercentEncoding(userInfo.left(colon).toUtf8());
        if (colon >= 0)
            address.Password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8());
    }
    QString hostPort = QUrl::fromPercentEncoding(authority.toUtf8());
    if (int colon = hostPort.lastIndexOf(':'); colon >= 0 && !hostPort.startsWith('/')) {
        bool ok = false;
        address.Port = hostPort.mid(colon + 1).toInt(&ok);
        if (!ok || address.Port < 1 || address.Port > MaxPort) {
            address.Error = QStringLiteral("the PostgreSQL address has no valid port");
            return address;
        }
        hostPort = hostPort.left(colon);
    }
    address.Host = hostPort;
    QUrlQuery parameters(query);
    if (parameters.hasQueryItem(QStringLiteral("host")))
        address.Host = parameters.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (parameters.hasQueryItem(QStringLiteral("port"))) {
        bool ok = false;
        address.Port = parameters.queryItemValue(QStringLiteral("port")).toInt(&ok);
        if (!ok || address.Port < 1 || address.Port > MaxPort) {
            address.Error = QStringLiteral("the PostgreSQL address has no valid port");
            return address;
        }
    }
    if (address.User.isEmpty()) {
        address.Error = QStringLiteral("the PostgreSQL address names no user (postgresql://USER@HOST/DBNAME)");
        return address;
    }
    address.Valid = true;
    return address;
}

QString TDatabaseAddress::Display() const
{
    if (!Postgres)
        return FilePath;
    QString text = QStringLiteral("postgresql://") + User;
    if (!Password.isEmpty())
        text += ':' + Hidden;
    text += '@';
    if (Host.startsWith('/'))
        text += '/' + DatabaseName + QStringLiteral("?host=") + Host;
    else
        text += Host + (Port ? ':' + QString::number(Port) : QString()) + '/' + DatabaseName;
    if (Host.startsWith('/') && Port)
        text += QStringLiteral("&port=") + QString::number(Port);
    return text;
}

}  // namespace records

namespace records {

QString TDatabaseAddress::Destination() const
{
    if (!Postgres)
        return QFileInfo(FilePath).absoluteFilePath();
    TDatabaseAddress withoutPassword = *this;
    withoutPassword.Password.clear();
    return withoutPassword.Display();
}

}  // namespace records
