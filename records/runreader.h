#pragma once

#include "historyfilter.h"
#include "runrecord.h"

#include <QList>

#include <functional>

namespace records {

class TStoreConnection;

// Reads runs on an open connection whose schema is current; each read leaves its error on the
// connection.
class TRunReader {
public:
    explicit TRunReader(TStoreConnection& connection) : connection_(connection) {}

    bool History(const THistoryFilter& filter, QList<TRunRecord>& runs);
    bool EachRun(const THistoryFilter& filter, const std::function<bool(const TRunRecord&)>& take);
    bool CountRuns(const THistoryFilter& filter, qint64& count);
    bool Run(qint64 id, TRunRecord& record);
    bool LatestRunId(qint64& id);

private:
    bool EachRunSorted(const THistoryFilter& filter, const std::function<bool(const TRunRecord&)>& take);
    bool LoadSections(QList<TRunRecord>& runs);

    TStoreConnection& connection_;
};

}  // namespace records
