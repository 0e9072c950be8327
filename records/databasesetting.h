#pragma once

#include "databaseaddress.h"

#include <QString>

namespace records {

// The environment variable that points the station at another results database.
constexpr const char* DatabaseVariable = "BRISCA_DB";

// Where results go: `option` (from --db) when given, else $BRISCA_DB, else results.sqlite in
// the user's application data folder.
records::TDatabaseAddress DatabaseAddress(const QString& option);

// results.sqlite in the user's application data folder: where results go when nothing else is set.
QString DefaultDatabaseFile();

// The user's application data folder (created when missing); spare fallback files go there.
QString DataFolder();

}  // namespace records
