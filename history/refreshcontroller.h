#pragma once

#include "historyworker.h"
#include "resultsstore.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPair>

#include <functional>

class QThread;
class QTimer;

namespace history {

class TRunsModel;

// What the History window shows, without a widget: the runs of the filters a page at a time,
// the charts' figures, a run's log and the exports, each read on the window's worker thread so
// that neither the window nor the station ever waits for the store. A newer refresh supersedes
// one still under way; runs recorded by any process are followed by a poll; the selected run is
// kept through refreshes; a store that stops answering is said so, and read again when it answers.
class TRefreshController : public QObject {
    Q_OBJECT
public:
    // The first and last rows on screen, -1 when there are none.
    using TRowsInSight = std::function<QPair<int, int>()>;

    static constexpr int PollMs = 1000;
    // Beyond the store's own bounds on a query (2 s for a lock, 5 s for a server).
    static constexpr int ShutdownWaitMs = 15000;
    // The failing runs a printed report lists at most.
    static constexpr int ReportRunLimit = 1000;

    explicit TRefreshController(records::TDatabaseAddress address, QObject* parent = nullptr);
    // Waits for a query under way (each has its own bound in the store), at most ShutdownWaitMs.
    ~TRefreshController() override;

    TRunsModel* Model() const { return model_; }
    // The reader, for tests that hold it up.
    THistoryWorker* Worker() const { return worker_; }
    const records::TDatabaseAddress& Address() const { return address_; }

    // The filters as set; the next refresh reads them.
    void SetFilter(const records::THistoryFilter& filter) { filter_ = filter; }
    const records::THistoryFilter& Filter() const { return filter_; }
    // A hidden window reads nothing; shown again, it reads what it missed.
    void SetVisible(bool visible);
    void SetRowsInSight(TRowsInSight rows) { rowsInSight_ = std::move(rows); }

    // Reads the table and the charts again; Refreshed follows.
    void Refresh() { Ask(true); }
    // Reads the table again in the order of a column of the runs model.
    void Sort(int column, Qt::SortOrder order);
    // Refreshes when a run was recorded since the last look, by any process, or when a store that
    // failed answers again.
    void Poll();
    // Whether a refresh was asked for and has not been shown yet.
    bool Loading() const { return shownGeneration_ != generation_; }
    // Since when the store has not answered; invalid while it answers.
    QDateTime FailingSince() const { return failingSince_; }

    // The run in `row` of the table becomes the selected one (-1: none).
    void Select(int row);
    qint64 SelectedRunId() const { return selectedRunId_; }
    // The selected run's row among the rows held, -1 when it is not among them.
    int SelectedRow() const;
    // Reads the log of the run in `row`; LogRead follows.
    void ReadLog(int row);

    // CSV: every run of the filters, as the command line writes them. PDF: the report of the
    // filters. Exported follows.
    void Export(TExportKind kind, const QString& path);

signals:
    void StatusChanged(const QString& text);
    // A refresh's table is in the model: `first` holds its first page.
    void TableShown(const QList<records::TRunRecord>& first);
    // The charts' figures: the days of the filters' time range (the span of `days` where a bound is
    // not set), and the bits that failed in it.
    void ChartsRead(const QList<records::TDayYield>& days, QDate first, QDate last,
                    const QList<records::TBitCount>& bits);
    // A refresh's results are all shown: the count, the first page, the charts and the bits.
    void Refreshed();
    void StoreFailed(const QDateTime& since, const QString& error);
    void StoreAnswered();
    // `read` false: the store could not give it, and the status says why.
    void LogRead(const records::TRunRecord& run, bool read);
    // The run whose log was read is no longer among the rows.
    void LogGone();
    void Exported(history::TExportKind kind, bool written);

private:
    void Ask(bool charts);
    void Show(const THistoryAnswer& answer);
    void ShowTable(const THistoryAnswer& answer);
    void Failed(const QString& error);
    void Polled(bool read, qint64 latest);
    void ShowLog(const records::TRunRecord& run, const QString& error);
    void ExportDone(TExportKind kind, const QString& path, qint64 rows, const QString& error);
    void WriteReport(const QString& path, const TReportRead& report, const QString& error);
    // The filters with the table's order.
    records::THistoryFilter TableFilter() const;
    // The pages on screen and the selected run's, which a refresh reads again.
    QList<int> PagesInSight() const;

    records::TDatabaseAddress address_;
    TRunsModel* model_;
    QThread* thread_;
    THistoryWorker* worker_;
    QTimer* poll_;
    TRowsInSight rowsInSight_;
    records::THistoryFilter filter_;
    int sortColumn_;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
    bool visible_ = false;
    qint64 generation_ = 0;  // of the latest refresh asked for
    qint64 shownGeneration_ = 0;  // of the latest shown
    records::THistoryFilter askedFilter_;  // of the latest refresh asked for
    records::THistoryFilter shownFilter_;  // of the table shown, as the store reads it
    // Charts asked for and not shown yet: a refresh that supersedes another reads them too.
    bool chartsOwed_ = false;
    bool missed_ = false;  // a refresh was asked for while the window was hidden
    bool polling_ = false;
    QDateTime failingSince_;
    qint64 latestRunId_ = -1;  // as of the last refresh; -1 before one
    QString tableStatus_;  // the count shown
    qint64 selectedRunId_ = 0;  // kept through the resets of the table
    qint64 shownLogRunId_ = 0;
};

}  // namespace history
