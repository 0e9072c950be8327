#pragma once

#include "databasekind.h"
#include "stationstate.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>

namespace records {

// The stations' live state: one row per station name, in a table of its own beside the runs. It
// is made by the first station that writes to it; a store without it has no live stations.
// Times come from the store's clock, so that stations whose clocks disagree still age alike.

// Writes `state` as its station's row, its heartbeat now.
bool WriteStationState(QSqlDatabase& db, const TDatabaseKind& kind, const TStationState& state, QSqlError& error);

// Every station's row, by name, with today's figures of its runs.
bool ReadStationRows(const QSqlDatabase& db, const TDatabaseKind& kind, QList<TStationRow>& rows, QSqlError& error);

}  // namespace records
