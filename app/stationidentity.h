#pragma once

#include "databaseaddress.h"
#include "livereporter.h"

namespace app {

constexpr const char* HeartbeatVariable = "BRISCA_HEARTBEAT_SECONDS";
constexpr int MaxHeartbeatSeconds = 60;

// Who this station is on the line: its name, host, version and heartbeat. False with one line
// in `why` when the heartbeat cannot be used.
bool StationIdentityOf(const QString& name, procedures::TStationIdentity& identity, QString& why);

// "" when the station may start; else why not: its name is live from another host.
QString StationRefusal(const records::TDatabaseAddress& address, const procedures::TStationIdentity& identity);

}  // namespace app
