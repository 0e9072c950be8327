#pragma once

#include "boardops.h"
#include "boardset.h"
#include "stationwindow.h"
#include "testplan.h"
#include "testrun.h"

#include <QObject>

#include <string>

namespace bench {

// A station window whose panes do nothing: the same run, its queues drained on the UI thread as
// the real window drains them, and every line and dump dropped. What a run costs without any
// pane work.
class TBareWindow : public QObject, public procedures::TStationWindow {
public:
    TBareWindow();
    ~TBareWindow() override;

    void Detect();
    void RunFull();

    int LogLine(const std::string& text) override;
    void AppendVerdict(int lineIndex, bool failed) override;
    void ClearLog() override { lineCount_ = 0; }
    void SetPassFail(procedures::TPassFail state) override { passFail_ = state; }
    void SetDetectionEnabled(bool) override {}
    int SingleTestNumber() const override { return 0; }
    int ClockMHz() const override { return 1; }
    void AppendRawData(const std::string&) override {}
    procedures::TRunProgress& Progress() override { return progress_; }

    procedures::TPassFail PassFail() const { return passFail_; }

protected:
    bool event(QEvent* event) override;

private:
    board::TBoardSet boards_;
    board::TBoardOps boardOps_;
    procedures::TTestPlan testPlan_ = procedures::InitialTestPlan;
    procedures::TStation station_;
    procedures::TPassFail passFail_ = procedures::pfBlank;
    int lineCount_ = 0;
    procedures::TRunProgress progress_;
};

}  // namespace bench
