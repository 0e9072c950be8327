#pragma once

#include "historyworker.h"
#include "resultsstore.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QChartView;
class QDateEdit;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTableView;
class QTabWidget;

namespace history {

class TBitsTable;
class TElidedLabel;
class TParetoChart;
class TLineView;
class TRefreshController;
class TYieldChart;

// The recorded runs: a sortable table with the command line's filters and a search by serial, a
// run's log on double-click or Enter, a bar chart of the first-pass and final yield by day, week
// or month, a Pareto of the first failing sections, and the bits that failed on how many boards;
// the rows shown to CSV and the whole to PDF. Follows runs recorded by any process. A window of
// its own. What it shows is read by its refresh controller; the window lays it out and wires it.
class THistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit THistoryWindow(const records::TDatabaseAddress& address, QWidget* parent = nullptr);
    ~THistoryWindow() override;

    TRefreshController& Controller() const { return *refresh_; }
    // Reads the runs again with the filters as they are set; Refreshed follows. A hidden window
    // reads when it is shown again.
    void Refresh();
    // Reads the log of the run in `row` of the table; LogShown follows.
    void ShowRunLog(int row);
    // The id of the run selected in the table, 0 when none is.
    qint64 SelectedRunId() const;
    // Whether a refresh was asked for and has not been shown yet.
    bool Loading() const;
    // The yield chart's bar labels as shown ("89.1 %"), first-pass bars then final ones; a gap has none.
    QStringList YieldLabels() const;
    // Writes every run of the filters to `path` as CSV, as `--history --format csv` writes them;
    // CsvWritten follows, with the outcome in the status line.
    void ExportCsv(const QString& path);
    // Writes the report of the filters to `path` as PDF; PdfWritten follows.
    void SavePdf(const QString& path);

    // Shows the window where it was last left, or the first time where it covers none of
    // `station`'s window when the screen has room, else none of `controls`; the station keeps the
    // focus, so that the next scan goes into its Serial field.
    void ShowBeside(const QWidget& station, const QList<QWidget*>& controls);
    // Shows the window where it was last left: the program without a station.
    void ShowAlone();

    void setVisible(bool visible) override;

signals:
    // A refresh's results are all shown: the count, the first page, the chart and the bits.
    void Refreshed();
    void LogShown();
    void CsvWritten(bool written);
    void PdfWritten(bool written);

private:
    QLayout* CreateFilters();
    QWidget* CreateViews();
    void Connect();
    void ApplyFilters();
    records::THistoryFilter Filter() const;
    void ShowTable(const QList<records::TRunRecord>& first);
    void FitColumns(const QList<records::TRunRecord>& runs);
    void AskExport(TExportKind kind);
    void Exported(TExportKind kind, bool written);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void SavePlace() const;

    TRefreshController* refresh_;
    QSpinBox* lastRuns_;
    QCheckBox* failuresOnly_;
    QCheckBox* sinceEnabled_;
    QDateEdit* sinceDate_;
    QCheckBox* untilEnabled_;
    QDateEdit* untilDate_;
    QLineEdit* serialSearch_;  // one board's runs, oldest first; empty: every board's
    TElidedLabel* storeFailure_;  // since when the store has not answered
    QTableView* runs_;
    QTabWidget* views_;
    TYieldChart* yieldChart_;
    QChartView* yieldView_;
    TParetoChart* paretoChart_;  // runs by first failing section, the most frequent first
    TBitsTable* bitsTable_;
    TLineView* lineView_;  // every station's live state
    QPlainTextEdit* runLog_;
    TElidedLabel* status_;
    bool placed_ = false;  // shown once where ShowBeside put it
    bool columnsFitted_ = false;  // later fits only widen
    int keptScroll_ = 0;  // through a reset of the table
    QList<TExportKind> operatorExports_;  // asked for in a dialog: a failure is also told in a box
};

}  // namespace history
