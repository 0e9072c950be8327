#pragma once

#include "resultsstore.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QChartView;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTabWidget;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;

namespace history {

// The recorded runs: a sortable table with the command line's filters and a search by serial, a
// run's log on double-click, a bar chart of the daily first-pass and final yield, and the bits
// that failed on how many boards. A window of its own.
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
    QLineEdit* SerialSearch;  // one board's runs, oldest first; empty: every board's
    QTableWidget* Runs;
    QTabWidget* Views;
    QChartView* YieldChart;
    QTableWidget* BitsTable;
    QLabel* Status;
    QPlainTextEdit* RunLog;

private:
    records::THistoryFilter Filter() const;
    void FillTable(const QList<records::TRunRecord>& runs);
    void FillChart(const QList<records::TDayYield>& days);
    void FillBits(const QList<records::TBitCount>& bits);

    std::unique_ptr<records::TResultsStore> store_;
    QStringList dayTips_;
};

}  // namespace history
