#pragma once

#include "boardops.h"
#include "boardset.h"
#include "commandline.h"
#include "runkeeper.h"
#include "stationwindow.h"
#include "testplan.h"
#include "testrun.h"

#include <QObject>
#include <QStringList>
#include <QTextStream>

#include <memory>

class QFile;

namespace app {

// The station without its window: the same runs, driven from the command line. Its log is a
// list of lines; what the window would show in its panes goes to the streams it is given.
class THeadlessRunner : public QObject, public procedures::TStationWindow {
public:
    // Exit statuses of --run.
    static constexpr int AllPassed = 0;
    static constexpr int RunFailed = 1;
    static constexpr int CouldNotTest = 2;
    // The runs ended, but the raw data file they were to fill could not be written whole.
    static constexpr int RawDataNotWritten = 3;

    THeadlessRunner(const TCommandLine& options, procedures::TRunKeeper& keeper, QTextStream& out, QTextStream& err);
    ~THeadlessRunner() override;

    // Runs as the options say; returns the exit status.
    int Run();

    // procedures::TStationWindow
    int LogLine(const std::string& text) override;
    void AppendVerdict(int lineIndex, bool failed) override;
    void ClearLog() override { log_.clear(); }
    void SetPassFail(procedures::TPassFail state) override { passFail_ = state; }
    void SetDetectionEnabled(bool) override {}
    int SingleTestNumber() const override { return options_.SingleTest < 0 ? 0 : options_.SingleTest; }
    int ClockMHz() const override { return options_.ClockMHz; }
    void AppendRawData(const std::string& text) override;
    // Kept for a terminal's progress line: procedures::StatusText(station_) reads it.
    procedures::TRunProgress& Progress() override { return progress_; }

    const QStringList& Log() const { return log_; }
    procedures::TStation& Station() { return station_; }
    // A run is under way.
    bool Running() const { return running_; }

protected:
    bool event(QEvent* event) override;

private:
    // Detects every 100 ms until both boards are present, the wait is over or a signal came.
    bool WaitForBoards();
    void FlushQueues();
    // Records the run that has just ended and prints what the options ask for.
    void FinishRun();
    void PrintSummary(int signal);
    void Say(const QString& line);
    // The terminal's progress line for run `run` of the options' count; "" clears it.
    void ShowProgress(const QString& text);

    const TCommandLine& options_;
    procedures::TRunKeeper& keeper_;
    QTextStream& out_;
    QTextStream& err_;
    board::TBoardSet boards_;
    bool manyTestBoards_ = false;  // the last detection found more than one board under test
    board::TBoardOps boardOps_;
    procedures::TTestPlan testPlan_ = procedures::InitialTestPlan;
    procedures::TStation station_;
    QStringList log_;
    procedures::TPassFail passFail_ = procedures::pfBlank;
    procedures::TRunProgress progress_;
    std::unique_ptr<QFile> raw_;
    QString rawError_;  // why the raw data file is not whole; "" while it is
    // Standard error is a terminal: a progress line is rewritten in place there during a run.
    bool progressLine_ = false;
    bool running_ = false;
    qsizetype progressWidth_ = 0;
    // --repeat's summary
    int runs_ = 0;
    int passed_ = 0;
    int couldNotTest_ = 0;
    int aborted_ = 0;
    int errors_ = 0;
    QStringList failingRuns_;
};

}  // namespace app
