#pragma once

#include "historyworker.h"
#include "resultsstore.h"

#include <QDate>
#include <QWidget>

class QCheckBox;
class QGraphicsSimpleTextItem;
class QChartView;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTabWidget;
class QPlainTextEdit;
class QSpinBox;
class QTableView;
class QTableWidget;
class QThread;
class QTimer;

namespace history {

class TRunsModel;

// The recorded runs: a sortable table with the command line's filters and a search by serial, a
// run's log on double-click or Enter, a bar chart of the first-pass and final yield by day, week
// or month, a Pareto of the first failing sections, and the bits that failed on how many boards;
// the rows shown to CSV and the whole to PDF. Follows runs recorded by any process. A window of
// its own.
//
// Every query runs on the window's worker thread: the window asks and returns, and draws what
// comes back, so that neither it nor the station's window ever waits for the store.
class THistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit THistoryWindow(const records::TDatabaseAddress& address, QWidget* parent = nullptr);
    // Waits for a query under way (each has its own bound in the store), at most ShutdownWaitMs.
    ~THistoryWindow() override;

    // Asks for the runs again with the filters as they are set; Refreshed follows. A newer
    // request supersedes one still waiting. A closed window asks when it is shown again.
    void Refresh();
    // Asks for the log of the run in `row` of the table; LogShown follows.
    void ShowRunLog(int row);
    // The id of the run selected in the table, 0 when none is.
    qint64 SelectedRunId() const;
    // The yield chart's bar labels as shown ("89.1 %"), first-pass bars then final ones; a gap has none.
    QStringList YieldLabels() const;
    // Writes every row of the filters, in the table's order, to `path` as CSV; CsvWritten follows,
    // with the outcome in Status.
    void ExportCsv(const QString& path);
    // Writes the report (filters, yield, failures by section, failing runs) to `path` as PDF;
    // PdfWritten follows, with the outcome in Status.
    void SavePdf(const QString& path);
    // Refreshes when a run was recorded since the last look, by any process.
    void PollForRuns();
    // Whether a refresh was asked for and has not been shown yet.
    bool Loading() const { return shownGeneration_ != generation_; }
    TRunsModel* RunsModel() const { return model_; }
    // The reader, for tests that hold it up.
    THistoryWorker* Worker() const { return worker_; }

    static constexpr int PollMs = 1000;
    // Beyond the store's own bounds on a query (2 s for a lock, 5 s for a server).
    static constexpr int ShutdownWaitMs = 15000;
    // The failing runs a printed report lists at most.
    static constexpr int ReportRunLimit = 1000;

signals:
    // A refresh's results are all shown: the count, the first page, the chart and the bits.
    void Refreshed();
    void LogShown();
    void CsvWritten(bool written);
    void PdfWritten(bool written);

public:
    QSpinBox* LastRuns;
    QCheckBox* FailuresOnly;
    QCheckBox* SinceEnabled;
    QDateEdit* SinceDate;
    QCheckBox* UntilEnabled;
    QDateEdit* UntilDate;
    QLineEdit* SerialSearch;  // one board's runs, oldest first; empty: every board's
    QTableView* Runs;
    QTabWidget* Views;
    QChartView* YieldChart;
    QChartView* ParetoChart;  // runs by first failing section, the most frequent first
    QTableWidget* BitsTable;
    QLabel* Status;
    QPlainTextEdit* RunLog;

private:
    records::THistoryFilter Filter() const;
    // The filters with the table's order.
    records::THistoryFilter TableFilter() const;
    void Ask(bool charts);
    void CsvDone(const QString& path, qint64 rows, const QString& error);
    void Show(const THistoryAnswer& answer);
    void ShowLog(const records::TRunRecord& run, const QString& error);
    void WritePdf(const QList<records::TRunRecord>& failing, qint64 failures, const QString& error);
    // The pages on screen and the selected run's, which a refresh reads again.
    QList<int> PagesInSight() const;
    void FitColumns(const QList<records::TRunRecord>& runs);
    void FillChart(const QList<records::TDayYield>& days, QDate first, QDate last);
    void FillPareto(const QList<records::TDayYield>& days);
    void PlaceYieldLabels();
    void AskExportCsv();
    void AskSavePdf();
    QString FilterText() const;
    void FillBits(const QList<records::TBitCount>& bits);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    TRunsModel* model_;
    QThread* thread_;
    THistoryWorker* worker_;
    qint64 generation_ = 0;  // of the latest refresh asked for
    qint64 shownGeneration_ = 0;  // of the latest shown
    records::THistoryFilter askedFilter_;  // of the latest refresh asked for
    records::THistoryFilter shownFilter_;  // of the table shown, as the store reads it
    QString tableStatus_;  // the count shown
    int sortColumn_ = 1;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
    bool chartsWanted_ = false;  // by a refresh that a newer one superseded
    bool stale_ = false;  // a refresh was asked for while the window was closed
    bool staleCharts_ = false;
    bool failed_ = false;  // the last refresh could not read the store
    bool polling_ = false;
    bool columnsFitted_ = false;  // later fits only widen
    QString pdfPath_;
    bool askedCsv_ = false;
    bool askedPdf_ = false;
    qint64 selectedRunId_ = 0;  // kept through the resets of the table
    QTimer* poll_;
    qint64 latestRunId_ = -1;  // as of the last refresh; -1 before one
    qint64 shownRunId_ = 0;  // whose log RunLog holds
    QStringList dayTips_;
    QList<records::TDayYield> days_;  // as of the last refresh
    QDate firstDay_;
    QDate lastDay_;
    QList<QGraphicsSimpleTextItem*> yieldLabels_;  // drawn by us: Qt's own print "89.1089" and "0" for a gap
};

}  // namespace history
