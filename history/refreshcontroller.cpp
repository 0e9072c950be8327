#include "refreshcontroller.h"

#include "historyreport.h"
#include "reportpdf.h"
#include "runsmodel.h"
#include "yieldbuckets.h"

#include <QThread>
#include <QTimer>

#include <algorithm>

namespace history {

namespace {

// Pages a refresh reads again for the rows on screen, at most.
constexpr int PagesInView = 3;

// The store's order for each column of the table, in the columns' order.
const records::TRunOrder ColumnOrders[TRunsModel::ColumnCount] = {
    records::TRunOrder::Id, records::TRunOrder::Started, records::TRunOrder::Serial, records::TRunOrder::Attempt,
    records::TRunOrder::Boards, records::TRunOrder::Kind, records::TRunOrder::Clock, records::TRunOrder::Verdict,
    records::TRunOrder::FirstFailure, records::TRunOrder::Station};

QString FilterText(const records::THistoryFilter& filter)
{
    QStringList terms;
    terms << (filter.Last > 0 ? QStringLiteral("last %1 runs").arg(filter.Last) : QStringLiteral("all runs"));
    if (filter.FailuresOnly)
        terms << QStringLiteral("failures only");
    if (filter.Since.isValid())
        terms << QStringLiteral("since %1").arg(filter.Since.date().toString(Qt::ISODate));
    if (filter.Until.isValid())
        terms << QStringLiteral("until %1").arg(filter.Until.date().addDays(-1).toString(Qt::ISODate));
    if (!filter.Serial.isEmpty())
        terms << QStringLiteral("board %1").arg(filter.Serial);
    return terms.join(QStringLiteral(", "));
}

// The days a range the operator set spans, empty ones too; otherwise the days that have runs span it.
QDate FirstDay(const records::THistoryFilter& filter) { return filter.Since.isValid() ? filter.Since.date() : QDate(); }
QDate LastDay(const records::THistoryFilter& filter)
{
    return filter.Until.isValid() ? filter.Until.date().addDays(-1) : QDate();
}

// The report's period: the filters' dates where set, else the days that have runs.
QString PeriodText(const records::THistoryFilter& filter, const QList<records::TDayYield>& days)
{
    QString first = filter.Since.isValid() ? filter.Since.date().toString(Qt::ISODate) : QString();
    QString last = filter.Until.isValid() ? LastDay(filter).toString(Qt::ISODate) : QString();
    if (first.isEmpty())
        first = days.isEmpty() ? QStringLiteral("the first run") : days.front().Day;
    if (last.isEmpty())
        last = days.isEmpty() ? QStringLiteral("the latest") : days.back().Day;
    return first == last ? first : first + QStringLiteral(" to ") + last;
}

}  // namespace

TRefreshController::TRefreshController(records::TDatabaseAddress address, QObject* parent)
    : QObject(parent), address_(std::move(address)), model_(new TRunsModel(this)), thread_(new QThread),
      worker_(new THistoryWorker(address_)), poll_(new QTimer(this)), sortColumn_(TRunsModel::ccStarted)
{
    connect(model_, &TRunsModel::SortWanted, this, &TRefreshController::Sort);
    connect(model_, &TRunsModel::PageWanted, this, [this](qint64 generation, int page) {
        QMetaObject::invokeMethod(worker_, [worker = worker_, generation, filter = shownFilter_, page] {
            worker->ReadPage(generation, filter, page);
        });
    });

    worker_->moveToThread(thread_);
    connect(worker_, &THistoryWorker::Refreshed, this, &TRefreshController::Show);
    connect(worker_, &THistoryWorker::PageRead, model_, &TRunsModel::AddPage);
    connect(worker_, &THistoryWorker::Polled, this, &TRefreshController::Polled);
    connect(worker_, &THistoryWorker::LogRead, this, &TRefreshController::ShowLog);
    connect(worker_, &THistoryWorker::Exported, this, &TRefreshController::ExportDone);
    connect(worker_, &THistoryWorker::ReportRead, this, &TRefreshController::WriteReport);
    thread_->start();

    poll_->setInterval(PollMs);
    connect(poll_, &QTimer::timeout, this, &TRefreshController::Poll);
    poll_->start();
}

TRefreshController::~TRefreshController()
{
    disconnect(worker_, nullptr, this, nullptr);
    // What waits is dropped; the store goes on the thread that opened it, after the query under
    // way, whose wait for a lock or a server the store bounds.
    worker_->Stop();
    QMetaObject::invokeMethod(worker_, [worker = worker_] {
        worker->Close();
        QThread::currentThread()->quit();
    });
    if (thread_->wait(QDeadlineTimer(ShutdownWaitMs))) {
        delete worker_;
        delete thread_;
        return;
    }
    // Never reached while the store keeps its bounds; if it is, the window goes without waiting
    // longer and the thread takes the worker with it when its query returns.
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
}

void TRefreshController::SetVisible(bool visible)
{
    visible_ = visible;
    if (visible_ && missed_)
        Ask(false);
}

void TRefreshController::SetOrder(int column, Qt::SortOrder order)
{
    sortColumn_ = std::clamp(column, 0, TRunsModel::ColumnCount - 1);
    sortOrder_ = order;
}

void TRefreshController::Sort(int column, Qt::SortOrder order)
{
    SetOrder(column, order);
    Ask(false);
}

records::THistoryFilter TRefreshController::TableFilter() const
{
    records::THistoryFilter filter = filter_;
    filter.Order = ColumnOrders[sortColumn_];
    filter.Descending = sortOrder_ == Qt::DescendingOrder;
    return filter;
}

void TRefreshController::Ask(bool charts)
{
    chartsOwed_ = chartsOwed_ || charts;
    // A hidden window reads when it is shown again, not after every run.
    if (!visible_) {
        missed_ = true;
        return;
    }
    missed_ = false;
    worker_->Supersede(++generation_);
    askedFilter_ = TableFilter();
    emit StatusChanged(QStringLiteral("Reading the results..."));
    QMetaObject::invokeMethod(worker_, [worker = worker_, generation = generation_, filter = askedFilter_,
                                        pages = PagesInSight(), charts = chartsOwed_] {
        worker->Refresh(generation, filter, pages, charts);
    });
}

QList<int> TRefreshController::PagesInSight() const
{
    QList<int> pages;
    auto [top, bottom] = rowsInSight_ ? rowsInSight_() : QPair<int, int>(-1, -1);
    if (top >= 0) {
        // A table not laid out yet has no bottom row: then the top's pages, not every page.
        int first = top / TRunsModel::PageRows;
        int last = (bottom < 0 ? model_->rowCount() - 1 : bottom) / TRunsModel::PageRows;
        for (int page = first; page <= std::min(last, first + PagesInView - 1); ++page)
            pages << page;
    }
    // New runs push the selected one down, maybe onto the next page.
    if (int row = SelectedRow(); row >= 0)
        for (int page : {row / TRunsModel::PageRows, row / TRunsModel::PageRows + 1})
            if (!pages.contains(page))
                pages << page;
    return pages;
}

void TRefreshController::Show(const THistoryAnswer& answer)
{
    if (answer.Generation != generation_)
        return;
    if (answer.Final)
        shownGeneration_ = generation_;
    if (!answer.Error.isEmpty()) {
        Failed(answer.Error);
        return;
    }
    if (answer.Table)
        ShowTable(answer);
    if (answer.Charts)
        emit ChartsRead(answer.Days, FirstDay(askedFilter_), LastDay(askedFilter_), answer.Bits);
    if (answer.Final) {
        chartsOwed_ = false;
        if (std::exchange(failingSince_, QDateTime()).isValid())
            emit StoreAnswered();
    }
    emit StatusChanged(answer.Final ? tableStatus_ : tableStatus_ + QStringLiteral(" Reading the yield..."));
    if (answer.Final)
        emit Refreshed();
}

void TRefreshController::ShowTable(const THistoryAnswer& answer)
{
    shownFilter_ = answer.Filter;
    model_->Reset(answer.Generation, answer.Count, answer.Pages);
    latestRunId_ = answer.LatestRunId;
    // The selection belongs to a run, not to a row position: rows move as new runs arrive.
    if (SelectedRow() < 0)
        selectedRunId_ = 0;
    if (shownLogRunId_ != 0 && model_->RowOfRun(shownLogRunId_) < 0) {
        shownLogRunId_ = 0;
        emit LogGone();
    }
    emit TableShown(answer.Pages.value(0));
    const QString runs = answer.Count == 1 ? QStringLiteral("1 run") : QStringLiteral("%1 runs").arg(answer.Count);
    tableStatus_ = askedFilter_.Serial.isEmpty() ? runs + QStringLiteral(" shown.")
                                                 : QStringLiteral("%1 of board %2 shown.").arg(runs, askedFilter_.Serial);
}

// The rows already shown stay: what the store last said is still worth reading.
void TRefreshController::Failed(const QString& error)
{
    chartsOwed_ = true;  // read again when the store answers
    if (!failingSince_.isValid())
        failingSince_ = QDateTime::currentDateTimeUtc();
    emit StoreFailed(failingSince_, QStringLiteral("Cannot read the results: ") + error);
    emit StatusChanged(tableStatus_);
    emit Refreshed();
}

void TRefreshController::Poll()
{
    // A hidden window has nothing to show, and a refresh under way reads the latest anyway.
    if (!visible_ || polling_ || Loading())
        return;
    polling_ = true;
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->Poll(); });
}

void TRefreshController::Polled(bool read, qint64 latest)
{
    polling_ = false;
    // A look that fails says why the window stops following; one that fails again says nothing new.
    if (read ? latest != latestRunId_ || failingSince_.isValid() : !failingSince_.isValid())
        Refresh();
}

void TRefreshController::Select(int row)
{
    const records::TRunRecord* run = model_->Run(row);
    selectedRunId_ = run ? run->Id : 0;
    model_->Pin(run ? row / TRunsModel::PageRows : -1);
}

int TRefreshController::SelectedRow() const { return selectedRunId_ ? model_->RowOfRun(selectedRunId_) : -1; }

void TRefreshController::ReadLog(int row)
{
    const records::TRunRecord* run = model_->Run(row);
    if (!run)
        return;
    QMetaObject::invokeMethod(worker_, [worker = worker_, id = run->Id] { worker->ReadLog(id); });
}

void TRefreshController::ShowLog(const records::TRunRecord& run, const QString& error)
{
    if (!error.isEmpty()) {
        emit StatusChanged(error);
        emit LogRead(run, false);
        return;
    }
    shownLogRunId_ = run.Id;
    emit StatusChanged(QStringLiteral("Run %1: %2, %3.").arg(run.Id).arg(KindText(run), run.VerdictText()));
    emit LogRead(run, true);
}

void TRefreshController::Export(TExportKind kind, const QString& path)
{
    emit StatusChanged(QStringLiteral("Writing %1...").arg(path));
    // In the order the store picks the runs, whatever the table's: the file is the command line's
    // to the byte, each run with all its sections.
    QMetaObject::invokeMethod(worker_, [worker = worker_, kind, filter = filter_, path] {
        worker->Export(kind, filter, path, ReportRunLimit);
    });
}

void TRefreshController::ExportDone(TExportKind kind, const QString& path, qint64 rows, const QString& error)
{
    if (!error.isEmpty())
        emit StatusChanged(error);
    else if (kind == ekCsv)
        emit StatusChanged(QStringLiteral("%1 runs written to %2.").arg(rows).arg(path));
    else
        emit StatusChanged(QStringLiteral("Report written to %1.").arg(path));
    emit Exported(kind, error.isEmpty());
}

// On this thread: the charts are drawn with Qt's widgets' painting. Bounded by ReportRunLimit.
void TRefreshController::WriteReport(const QString& path, const TReportRead& read, const QString& readError)
{
    QString error = readError;
    if (error.isEmpty()) {
        const records::THistoryFilter& filter = filter_;
        TReportPdf report;
        report.Period = PeriodText(filter, read.Days);
        report.Store = address_.Display();
        report.Stations = read.Stations;
        report.Filter = FilterText(filter);
        report.Printed = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" UTC");
        report.Runs = read.Runs;
        if (read.Failures > read.Failing.size())
            report.Note = QStringLiteral("The first %1 of %2 failing runs are listed.").arg(read.Failing.size()).arg(read.Failures);
        report.Yield = YieldBuckets(read.Days, FirstDay(filter), LastDay(filter));
        report.Pareto = FailurePareto(read.Days);
        report.RunColumns = TRunsModel::Header();
        for (const records::TRunRecord& run : read.Failing)
            report.FailingRuns << TRunsModel::Cells(run);
        WriteReportPdf(report, path, error);
    }
    ExportDone(ekPdf, path, read.Failing.size(), error);
}

}  // namespace history
