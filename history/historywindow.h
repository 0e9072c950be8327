#pragma once

#include "resultsstore.h"

#include <QDate>
#include <QWidget>

#include <memory>

class QCheckBox;
class QGraphicsSimpleTextItem;
class QChartView;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTabWidget;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace history {

// The recorded runs: a sortable table with the command line's filters and a search by serial, a
// run's log on double-click or Enter, a bar chart of the first-pass and final yield by day, week
// or month, a Pareto of the first failing sections, and the bits that failed on how many boards;
// the rows shown to CSV and the whole to PDF. Follows runs recorded by any process. A window of
// its own.
class THistoryWindow : public QWidget {
public:
    explicit THistoryWindow(const records::TDatabaseAddress& address, QWidget* parent = nullptr);
    ~THistoryWindow() override;

    // Reads the runs again with the filters as they are set.
    void Refresh();
    // Shows the log of the run in `row` of the table.
    void ShowRunLog(int row);
    // The id of the run selected in the table, 0 when none is.
    qint64 SelectedRunId() const;
    // The yield chart's bar labels as shown ("89.1 %"), first-pass bars then final ones; a gap has none.
    QStringList YieldLabels() const;
    // Writes the rows shown to `path` as CSV; false with the reason in Status.
    bool ExportCsv(const QString& path);
    // Writes the report (filters, yield, failures by section, failing runs) to `path` as PDF;
    // false with the reason in Status.
    bool SavePdf(const QString& path);
    // Refreshes when a run was recorded since the last look, by any process.
    void PollForRuns();

    static constexpr int PollMs = 1000;

    QSpinBox* LastRuns;
    QCheckBox* FailuresOnly;
    QCheckBox* SinceEnabled;
    QDateEdit* SinceDate;
    QCheckBox* UntilEnabled;
    QDateEdit* UntilDate;
    QLineEdit* SerialSearch;  // one board's runs, oldest first; empty: every board's
    QTableWidget* Runs;
    QTabWidget* Views;
    QChartView* YieldChart;
    QChartView* ParetoChart;  // runs by first failing section, the most frequent first
    QTableWidget* BitsTable;
    QLabel* Status;
    QPlainTextEdit* RunLog;

private:
    records::THistoryFilter Filter() const;
    void FillTable(const QList<records::TRunRecord>& runs);
    void FillChart(const QList<records::TDayYield>& days, QDate first, QDate last);
    void FillPareto(const QList<records::TDayYield>& days);
    void PlaceYieldLabels();
    void AskExportCsv();
    void AskSavePdf();
    QString FilterText() const;
    void FillBits(const QList<records::TBitCount>& bits);

    bool eventFilter(QObject* watched, QEvent* event) override;
    int RowOfRun(qint64 id) const;

    std::unique_ptr<records::TResultsStore> store_;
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
