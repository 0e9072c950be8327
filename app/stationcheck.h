#pragma once

#include "commandline.h"

#include <QTextStream>

namespace app {

// brisca --check: whether this PC is ready to test, one line per part, each "ok" or "FAILED"
// and why. Lists the boards only while no station holds them. Writes no record: the store's
// test write is rolled back. Returns 0 when every part holds, else CheckFailed.
int RunCheck(const TCommandLine& line, QTextStream& out);

constexpr int CheckFailed = 1;

}  // namespace app
