#pragma once

#include "databasekind.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <span>

namespace records {

// The version of the last step: the schema this station writes.
constexpr int LatestSchemaVersion = 6;

// One upgrade of the schema, from the version before to `Version`, inside the upgrade's
// transaction: its statements for the database's kind, then an optional step in C++ for what
// SQL cannot do. The version number is written after the step by the loop that applies them.
struct TSchemaStep {
    int Version;
    QStringList (*Statements)(const TDatabaseKind& kind);
    bool (*Convert)(const QSqlDatabase& db, QSqlError& error) = nullptr;
};

// Every step in order, from an empty database (version 0) to LatestSchemaVersion.
std::span<const TSchemaStep> SchemaSteps();

}  // namespace records
