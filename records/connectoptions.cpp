#include "connectoptions.h"

#include <libpq-fe.h>

#include <QRegularExpression>
#include <QSet>

namespace records {

namespace {

// Qt's driver turns every ';' of its connect options into a blank, even inside a quoted value.
constexpr QChar OptionSeparator = u';';
const QString ServerOptions = QStringLiteral("options");
const QString ConnectTimeout = QStringLiteral("connect_timeout");
const QString ClientEncoding = QStringLiteral("client_encoding");
// Qt's driver sets this client encoding on every connection it opens.
const QString StationEncoding = QStringLiteral("UTF8");
constexpr int KeepaliveIntervalSeconds = 1;
constexpr int KeepaliveCount = 3;
constexpr int MillisecondsPerSecond = 1000;
const QString ApplicationName = QStringLiteral("brisca");

// libpq's connection keywords, asked of the library the station runs with.
struct TKeywords {
    QSet<QString> All;
    QSet<QString> Secret;

    TKeywords()
    {
        PQconninfoOption* options = PQconndefaults();
        for (PQconninfoOption* option = options; option && option->keyword; ++option) {
            const QString keyword = QString::fromLatin1(option->keyword);
            All.insert(keyword);
            if (option->dispchar && option->dispchar[0] == '*')
                Secret.insert(keyword);
        }
        PQconninfoFree(options);
    }
};

const TKeywords& Keywords()
{
    static const TKeywords keywords;
    return keywords;
}

// A value in libpq's quoted form.
QString Quoted(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

}  // namespace

QString ParameterRefusal(const QString& key, const QString& value)
{
    const QString name = key.simplified();
    if (!Keywords().All.contains(key))
        return QStringLiteral("the PostgreSQL address's parameter '%1' is not one libpq knows").arg(name);
    if (value.contains(OptionSeparator))
        return QStringLiteral("the PostgreSQL address's %1 holds ';', which Qt's PostgreSQL driver cannot pass on").arg(name);
    if (key == ClientEncoding && value.compare(StationEncoding, Qt::CaseInsensitive) != 0)
        return QStringLiteral("the PostgreSQL address's client_encoding can only be UTF8, which the station always uses");
    if (key == ConnectTimeout) {
        static const QRegularExpression seconds(QRegularExpression::anchoredPattern(QStringLiteral("0*[1-9][0-9]{0,8}")));
        if (!seconds.match(value).hasMatch())
            return QStringLiteral("the PostgreSQL address's connect_timeout takes a whole number of seconds from 1 "
                                  "(without one a connection waits for ever)");
    }
    return QString();
}

bool SecretParameter(const QString& key) { return Keywords().Secret.contains(key); }

QString ConnectOptions(const TDatabaseAddress& address, int timeoutSeconds, bool readOnly)
{
    const QString seconds = QString::number(timeoutSeconds);
    const QString milliseconds = QString::number(timeoutSeconds * MillisecondsPerSecond);
    // Every wait on the server has a bound: connecting, each statement, and a connection whose
    // peer went away (keepalives, and unacknowledged data on TCP).
    TDatabaseAddress::TParameters options = {
        {ConnectTimeout, seconds},
        {QStringLiteral("keepalives"), QStringLiteral("1")},
        {QStringLiteral("keepalives_idle"), seconds},
        {QStringLiteral("keepalives_interval"), QString::number(KeepaliveIntervalSeconds)},
        {QStringLiteral("keepalives_count"), QString::number(KeepaliveCount)},
        {QStringLiteral("tcp_user_timeout"), milliseconds},
        {QStringLiteral("fallback_application_name"), ApplicationName},
        {ServerOptions, QStringLiteral("-c statement_timeout=") + milliseconds +
                            (readOnly ? QStringLiteral(" -c default_transaction_read_only=on") : QString())},
    };
    for (const auto& [key, value] : address.Parameters) {
        auto same = std::find_if(options.begin(), options.end(), [&](const auto& option) { return option.first == key; });
        if (same == options.end())
            options.append({key, value});
        else if (key == ServerOptions)
            same->second += QLatin1Char(' ') + value;
        else
            same->second = value;
    }
    QStringList text;
    for (const auto& [key, value] : options)
        text << key + QLatin1Char('=') + Quoted(value);
    return text.join(OptionSeparator);
}

}  // namespace records
