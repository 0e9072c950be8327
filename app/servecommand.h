#pragma once

#include "commandline.h"
#include "databaseaddress.h"

#include <QTextStream>

namespace app {

// brisca --serve: the line's web server until SIGINT or SIGTERM; returns the exit status.
int RunServe(const TCommandLine& line, const records::TDatabaseAddress& address, QTextStream& out, QTextStream& err);

}  // namespace app
