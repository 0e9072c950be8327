/*
 * Reads runs, yields and bit counts from a store opened on first use and sends the results out as
 * signals. A refresh answers with the table first and, when charts are wanted and the table was
 * read, with a second answer for them. Long requests look at two atomics between store calls: the
 * newest wanted generation, which outdates older refreshes, and the stop flag, which ends
 * everything. CSV export writes its file here, while a report's data is only gathered and handed
 * on.
 */
#include "historyworker.h"

#include "historyexport.h"
#include "historyreport.h"
#include "runsmodel.h"

#include <QSaveFile>
#include <QTextStream>

namespace history {

THistoryWorker::THistoryWorker(records::TDatabaseAddress address) : address_(std::move(address)) {}

THistoryWorker::~THistoryWorker() = default;

records::TResultsStore& THistoryWorker::Store()
{
    if (!store_)
        store_ = std::make_unique<records::TResultsStore>(address_, records::TStoreAccess::ReadOnly);
    return *store_;
}

void THistoryWorker::Close() { store_.reset(); }

// Counts the runs without the Last limit, then sets `count` to what the table will hold. With Last
// 500 and 300 matching runs, Last becomes 0 and the count is 300; with 2000 matching, Last stays
// and the count is 500. On failure the filter is left as it was.
bool THistoryWorker::Widen(records::THistoryFilter& filter, qint64& count)
{
    records::THistoryFilter every = filter;
    every.Last = 0;
    if (!Store().CountRuns(every, count))
        return false;
    if (filter.Last > 0 && count <= filter.Last)
        filter.Last = 0;
    count = filter.Last > 0 ? filter.Last : count;
    return true;
}

void THistoryWorker::Refresh(qint64 generation, records::THistoryFilter filter, QList<int> pages, bool charts)
{
    if (Superseded(generation))
        return;
    THistoryAnswer answer;
    answer.Generation = generation;
    answer.Table = true;
    records::TResultsStore& store = Store();
    bool read = Widen(filter, answer.Count);
    answer.Filter = filter;
    // Page 0 is read even when not asked for, so a successful answer has a first page, if only an
    // empty one.
    if (!pages.contains(0))
        pages.prepend(0);
    for (int page : pages) {
        if (!read || Superseded(generation))
            break;
        // The count may have shrunk since the pages were asked for, so those starting at or past
        // the end are skipped; page 0 is exempt. The product is taken in 64 bits to keep a high
        // page from overflowing.
        if (qint64(page) * TRunsModel::PageRows >= answer.Count && page > 0)
            continue;
        filter.Offset = qint64(page) * TRunsModel::PageRows;
        filter.Rows = TRunsModel::PageRows;
        read = store.History(filter, answer.Pages[page]);
    }
    if (read && !Superseded(generation))
        read = store.LatestRunId(answer.LatestRunId);
    if (Superseded(generation))
        return;
    // A failed table read ends the refresh here, and its error goes out with the only answer.
    answer.Final = !read || !charts;
    if (!read)
        answer.Error = store.Error();
    // The table first: the yield of a long period takes the longest.
    emit Refreshed(answer);
    if (answer.Final)
        return;
    THistoryAnswer chart;
    chart.Generation = generation;
    chart.Charts = true;
    chart.Final = true;
    // The charts take just the time range: Last and the filter's other conditions do not narrow
    // them.
    records::THistoryFilter range;
    range.Since = filter.Since;
    range.Until = filter.Until;
    read = store.Yield(range, chart.Days) && !Superseded(generation) && store.Bits(range, chart.Bits);
    // Being superseded also turns `read` false above, so this test must come before the error is
    // taken, or a dropped refresh would be reported as a store failure.
    if (Superseded(generation))
        return;
    if (!read)
        chart.Error = store.Error();
    emit Refreshed(chart);
}

// `filter` should be the one returned in the refresh's answer, already widened, so that offsets
// count through the same rows as the first page.
void THistoryWorker::ReadPage(qint64 generation, records::THistoryFilter filter, int page)
{
    if (Superseded(generation))
        return;
    filter.Offset = qint64(page) * TRunsModel::PageRows;
    filter.Rows = TRunsModel::PageRows;
    QList<records::TRunRecord> runs;
    // A page that cannot be read stays empty; the next refresh says why.
    if (Store().History(filter, runs) && !Superseded(generation))
        emit PageRead(generation, page, runs);
}

// A failed read is signalled too, with `read` false and an id of 0, so the receiver must look at
// `read` first.
void THistoryWorker::Poll()
{
    if (stopping_)
        return;
    qint64 latest = 0;
    bool read = Store().LatestRunId(latest);
    emit Polled(read, latest);
}

void THistoryWorker::ReadLog(qint64 id)
{
    if (stopping_)
        return;
    records::TRunRecord run;
    bool read = Store().Run(id, run);
    emit LogRead(run, read ? QString() : Store().Error());
}

void THistoryWorker::Export(TExportKind kind, records::THistoryFilter filter, QString path, int most)
{
    if (stopping_)
        return;
    if (kind == ekCsv)
        ExportCsv(std::move(filter), path);
    else
        ReadReport(std::move(filter), path, most);
}

void THistoryWorker::ExportCsv(records::THistoryFilter filter, const QString& path)
{
    qint64 count = 0;
    if (!Widen(filter, count)) {
        emit Exported(ekCsv, path, 0, QStringLiteral("Cannot read the results: ") + Store().Error());
        return;
    }
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so each early
    // return below leaves an existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        emit Exported(ekCsv, path, 0, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return;
    }
    QTextStream out(&file);
    qint64 rows = 0;
    // A window that closes gives up the export, and QSaveFile leaves nothing behind.
    bool read = WriteHistory(Store(), filter, rfCsv, out, 0,
                             [&] { return out.status() == QTextStream::Ok && !stopping_; }, rows);
    if (stopping_)
        return;
    if (!read) {
        emit Exported(ekCsv, path, 0, QStringLiteral("Cannot read the results: ") + Store().Error());
        return;
    }
    // The stream buffers its text; without this flush the tail could miss the commit, and a full
    // disk would not yet show in the status.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        emit Exported(ekCsv, path, 0, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return;
    }
    emit Exported(ekCsv, path, rows, QString());
}

void THistoryWorker::ReadReport(records::THistoryFilter filter, const QString& path, int most)
{
    TReportRead report;
    qint64 count = 0;
    bool read = Widen(filter, count) && Store().EachRun(filter, [&](const records::TRunRecord& run) {
        ++report.Runs;
        if (!report.Stations.contains(run.Station))
            report.Stations << run.Station;
        // Failures counts on past the limit while the list stops: with `most` 2 and five failing
        // runs, Failures is 5 and Failing holds the first two.
        if (!run.Passed && ++report.Failures <= most)
            report.Failing << run;
        return !stopping_;
    });
    records::THistoryFilter range;
    range.Since = filter.Since;
    range.Until = filter.Until;
    read = read && !stopping_ && Store().Yield(range, report.Days) && Store().Bits(range, report.Bits);
    // When stopping, the read was cut short and the partial report is dropped without a signal.
    if (!stopping_)
        emit ReportRead(path, report, read ? QString() : QStringLiteral("Cannot read the results: ") + Store().Error());
}

}  // namespace history
