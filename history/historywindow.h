#pragma once

#include "resultsstore.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QChartView;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;

namespace history {

// The recorded runs: a sortable table with the command line's filters, a run's log on
// double-click, and a bar chart of the daily first-pass yield. A window of its own.
class THistoryWindow : public QWidget {
public:
    explicit THistoryWindow(const records::TDatabaseAddress& address, QWidget* parent = nullptr);
    ~THistoryWindow() override;

    // Reads the runs again with the filters as they are set.
    void Refresh();
    // Shows the log of the run in `row` of the table.
    void ShowRunLog(int row);

    QSpinBox* LastRuns;
    QCheckBox* FailuresOnly;
    QCheckBox* SinceEnabled;
    QDateEdit* SinceDate;
    QCheckBox* UntilEnabled;
    QDateEdit* UntilDate;
    QTableWidget* Runs;
    QChartView* YieldChart;
    QLabel* Status;
    QPlainTextEdit* RunLog;

private:
    records::THistoryFilter Filter() const;
    void FillTable(const QList<records::TRunRecord>& runs);
    void FillChart(const QList<records::TDayYield>& days);

    std::unique_ptr<records::TResultsStore> store_;
};

}  // namespace history
