/*
 * Streams each run from the store straight into the writer, so the runs are not collected here
 * first.
 */
#include "historyexport.h"

#include "historywriter.h"

namespace history {

bool WriteHistory(records::TResultsStore& store, const records::THistoryFilter& filter, TReportFormat format,
                  QTextStream& out, int widthRows, const std::function<bool()>& going, qint64& rows)
{
    rows = 0;
    THistoryWriter writer(out, format, widthRows);
    bool stopped = false;
    if (!store.EachRun(filter, [&](const records::TRunRecord& run) {
            writer.Add(run);
            ++rows;
            // Asked after counting, so rows includes the run at which the export stopped.
            stopped = !going();
            return !stopped;
        }))
        return false;
    if (!stopped)
        writer.Finish();
    return true;
}

}  // namespace history
