#pragma once

#include "commandline.h"
#include "databaseaddress.h"

#include <QTextStream>

namespace app {

// Where the web server's access token comes from: a setting, never the command line.
constexpr const char* WebTokenVariable = "BRISCA_WEB_TOKEN";
// A token shorter than this is guessed too easily to guard a line.
constexpr int MinWebTokenLength = 16;

// brisca --serve: the line's web server until SIGINT or SIGTERM; returns the exit status.
int RunServe(const TCommandLine& line, const records::TDatabaseAddress& address, QTextStream& out, QTextStream& err);

}  // namespace app
