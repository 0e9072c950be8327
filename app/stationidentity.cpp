/*
 * Builds a station's identity from the machine, the build and the environment, then asks the
 * results store with it whether the name is already live on another host, so the identity must be
 * filled first.
 */
#include "stationidentity.h"

#include "resultsstore.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#ifndef STATION_VERSION
#define STATION_VERSION "unknown"
#endif

namespace app {

bool StationIdentityOf(const QString& name, procedures::TStationIdentity& identity, QString& why)
{
    identity.Host = QSysInfo::machineHostName();
    identity.Name = name;
    identity.Version = QStringLiteral(STATION_VERSION);
    const QString heartbeat = qEnvironmentVariable(HeartbeatVariable);
    // Unset or empty keeps the HeartbeatSeconds already in `identity`.
    if (heartbeat.isEmpty())
        return true;
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,2}")));
    // The pattern also turns away signs and spaces that toInt would take: "5" gives 5, while "+5"
    // becomes 0 and is refused below, as "61" is.
    const int seconds = digits.match(heartbeat).hasMatch() ? heartbeat.toInt() : 0;
    if (seconds < 1 || seconds > MaxHeartbeatSeconds) {
        why = QStringLiteral("%1 takes a number of seconds from 1 to %2, not '%3'")
                  .arg(QLatin1String(HeartbeatVariable))
                  .arg(MaxHeartbeatSeconds)
                  .arg(heartbeat);
        // Host, name and version are set even on this path, so a filled identity is no sign of
        // success.
        return false;
    }
    identity.HeartbeatSeconds = seconds;
    return true;
}

QString StationRefusal(const records::TDatabaseAddress& address, const procedures::TStationIdentity& identity)
{
    // A store not made yet has no live station, and is not made for the question.
    if (!address.Postgres && !QFileInfo::exists(address.FilePath))
        return {};
    records::TResultsStore store(address, records::TStoreAccess::ReadOnly);
    QString host;
    if (!procedures::NameLiveElsewhere(store, identity, host))
        return {};
    return QStringLiteral("station name '%1' is in use by a live station on host %2: give this one another name")
        .arg(identity.Name, host);
}

}  // namespace app
