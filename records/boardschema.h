#pragma once

#include <QStringList>

namespace records {

// The schema version that gives every run its board: serial, attempt, failing bits, fixture alarm.
constexpr int BoardSchemaVersion = 4;

// The one step from the version before to BoardSchemaVersion, in the order it runs, within one
// transaction. Older runs keep an empty serial, attempt 0 and no failing bits.
QStringList BoardSchemaStatements();

}  // namespace records
