#include "databaseaddress.h"

#include "connectoptions.h"

#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace records {

namespace {

const QString Hidden = QStringLiteral("***");
constexpr int MaxPort = 65535;
const QString Service = QStringLiteral("service");
// The parameters that name the store rather than say how to reach it.
const QStringList IdentityParameters = {Service, QStringLiteral("hostaddr")};
// A value as shown: readable paths, but nothing that would end the parameter.
const QByteArray ShownAsIs = "/:,-_.~";

bool IsPostgresText(const QString& text)
{
    return text.startsWith(QStringLiteral("postgresql://")) || text.startsWith(QStringLiteral("postgres://"));
}

QString Decoded(const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

QString Encoded(const QString& text) { return QString::fromUtf8(QUrl::toPercentEncoding(text, ShownAsIs)); }

bool ReadPort(const QString& text, int& port)
{
    bool ok = false;
    port = text.toInt(&ok);
    return ok && port >= 1 && port <= MaxPort;
}

// The address's query, KEY=VALUE&...: the parts it names, and libpq's other parameters.
bool ReadQuery(const QString& query, TDatabaseAddress& address)
{
    QSet<QString> seen;
    for (const QString& item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        QString key = Decoded(item.left(equals));
        if (equals < 0) {
            address.Error = QStringLiteral("the PostgreSQL address's parameter '%1' has no value (%1=VALUE)").arg(key.simplified());
            return false;
        }
        QString value = Decoded(item.mid(equals + 1));
        // libpq's own reading of a URI.
        if (key == QStringLiteral("ssl")) {
            if (value != QStringLiteral("true")) {
                address.Error = QStringLiteral("the PostgreSQL address's ssl can only be true (or write sslmode=...)");
                return false;
            }
            key = QStringLiteral("sslmode");
            value = QStringLiteral("require");
        }
        if (seen.contains(key)) {
            address.Error = QStringLiteral("the PostgreSQL address gives '%1' twice").arg(key.simplified());
            return false;
        }
        seen.insert(key);
        if (key == QStringLiteral("host")) {
            address.Host = value;
        } else if (key == QStringLiteral("port")) {
            if (!ReadPort(value, address.Port)) {
                address.Error = QStringLiteral("the PostgreSQL address has no valid port");
                return false;
            }
        } else if (key == QStringLiteral("user")) {
            address.User = value;
        } else if (key == QStringLiteral("password")) {
            address.Password = value;
        } else if (key == QStringLiteral("dbname")) {
            address.DatabaseName = value;
        } else {
            address.Error = ParameterRefusal(key, value);
            if (!address.Error.isEmpty())
                return false;
            address.Parameters.append({key, value});
        }
    }
    return true;
}

bool HasParameter(const TDatabaseAddress& address, const QString& key)
{
    return std::any_of(address.Parameters.begin(), address.Parameters.end(),
                       [&](const auto& parameter) { return parameter.first == key; });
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
    const int slash = rest.indexOf('/');
    if (slash >= 0)
        address.DatabaseName = Decoded(rest.mid(slash + 1));
    QString authority = slash >= 0 ? rest.left(slash) : rest;
    // The password may hold '@'; the host never does.
    if (int at = authority.lastIndexOf('@'); at >= 0) {
        QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        int colon = userInfo.indexOf(':');
        address.User = Decoded(userInfo.left(colon));
        if (colon >= 0)
            address.Password = Decoded(userInfo.mid(colon + 1));
    }
    QString hostPort = Decoded(authority);
    if (int colon = hostPort.lastIndexOf(':'); colon >= 0 && !hostPort.startsWith('/')) {
        if (!ReadPort(hostPort.mid(colon + 1), address.Port)) {
            address.Error = QStringLiteral("the PostgreSQL address has no valid port");
            return address;
        }
        hostPort = hostPort.left(colon);
    }
    address.Host = hostPort;
    if (!ReadQuery(query, address))
        return address;
    // A service file may name both.
    const bool service = HasParameter(address, Service);
    if (address.DatabaseName.isEmpty() && !service) {
        address.Error = QStringLiteral("the PostgreSQL address names no database (postgresql://USER@HOST/DBNAME)");
        return address;
    }
    if (address.User.isEmpty() && !service) {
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
    QString text = QStringLiteral("postgresql://");
    if (!User.isEmpty() || !Password.isEmpty())
        text += User + (Password.isEmpty() ? QString() : ':' + Hidden) + '@';
    QStringList query;
    if (Host.startsWith('/')) {
        query << QStringLiteral("host=") + Host;
        if (Port)
            query << QStringLiteral("port=") + QString::number(Port);
    } else {
        text += Host + (Port ? ':' + QString::number(Port) : QString());
    }
    if (!DatabaseName.isEmpty())
        text += '/' + DatabaseName;
    for (const auto& [key, value] : Parameters)
        query << key + '=' + (SecretParameter(key) ? Hidden : Encoded(value));
    if (!query.isEmpty())
        text += '?' + query.join('&');
    return text;
}

}  // namespace records

namespace records {

QString TDatabaseAddress::Destination() const
{
    if (!Postgres)
        return QFileInfo(FilePath).absoluteFilePath();
    TDatabaseAddress store = *this;
    store.Password.clear();
    store.Parameters.removeIf([](const auto& parameter) { return !IdentityParameters.contains(parameter.first); });
    return store.Display();
}

bool TDatabaseAddress::Reveals(const QString& text) const
{
    if (!Password.isEmpty() && text.contains(Password))
        return true;
    return std::any_of(Parameters.begin(), Parameters.end(), [&](const auto& parameter) {
        return SecretParameter(parameter.first) && !parameter.second.isEmpty() && text.contains(parameter.second);
    });
}

}  // namespace records
