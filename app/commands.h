#pragma once

#include "commandline.h"
#include "databaseaddress.h"

#include <QTextStream>

namespace app {

// Exit status of a query that matched nothing (no such board, run or runs), as grep's.
constexpr int NothingFound = 1;
// Exit status of a command that could not do what was asked (bad options, no database).
constexpr int CommandFailed = 2;

// "brisca 1.0 (results schema 3)": what --version prints.
QString VersionText();

// What --settings prints: each setting in force, its value (a password as ***) and its source.
QString SettingsText(const TSettings& settings);

// Why the store's address is refused, naming the settings file that holds it.
QString StoreRefusal(const TCommandLine& line, const records::TDatabaseAddress& address);

// Carries out a command-line mode other than the window; returns the exit status.
int RunCommand(const TCommandLine& line, QTextStream& out, QTextStream& err);

}  // namespace app
