#pragma once

#include "historyformat.h"
#include "resultsstore.h"

#include <QTextStream>

#include <functional>

namespace history {

// Writes the runs of `filter`, in its order, as they are read from `store`: the one way a history
// leaves the program, from the command line and from the History window alike. A table takes its
// columns' widths from the first `widthRows` runs. `going` is asked after each run; false stops
// the writing. False when the store could not be read (its Error says why); `rows` counts the
// runs written.
bool WriteHistory(records::TResultsStore& store, const records::THistoryFilter& filter, TReportFormat format,
                  QTextStream& out, int widthRows, const std::function<bool()>& going, qint64& rows);

}  // namespace history
