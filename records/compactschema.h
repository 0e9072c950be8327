#pragma once

#include "databasekind.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

namespace records {

// The schema version whose runs table is narrow: logs (packed, see logcodec.h) and raw data live in
// run_logs by run id, so that scans and aggregates never walk their pages; the yield's figures are
// kept by day (yieldfigures.h).
constexpr int CompactSchemaVersion = 6;

// The step's statements, run before MoveLogsOut.
QStringList CompactSchemaStatements(const TDatabaseKind& kind);

// Packs every stored log into run_logs with its raw data, a page of runs at a time, then drops the
// columns from runs. Inside the upgrade's transaction. False with the query's error.
bool MoveLogsOut(const QSqlDatabase& db, QSqlError& error);

}  // namespace records
