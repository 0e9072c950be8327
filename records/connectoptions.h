#pragma once

#include "databaseaddress.h"

#include <QString>

namespace records {

// Why libpq cannot be given KEY=VALUE from an address's query through Qt's PostgreSQL driver,
// or "" when it can.
QString ParameterRefusal(const QString& key, const QString& value);

// Whether libpq keeps `key`'s value secret (a password): shown as "***".
bool SecretParameter(const QString& key);

// The PostgreSQL driver's connect options: the station's bound on every wait on the server, then
// the address's own parameters, which replace those bounds (the server options are joined). A
// read-only connection's transactions are read-only on the server too.
QString ConnectOptions(const TDatabaseAddress& address, int timeoutSeconds, bool readOnly = false);

}  // namespace records
