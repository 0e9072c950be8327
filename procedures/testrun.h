#pragma once

#include "boardops.h"
#include "boardset.h"
#include "logqueue.h"
#include "passfail.h"
#include "runsummary.h"
#include "stationwindow.h"
#include "streamdata.h"
#include "testplan.h"

#include <cstdint>
#include <memory>
#include <string>

namespace procedures {

// The state of one call of RunTests, handed to each of its steps. UI thread only.
struct TTestRun {
    TPassFail Result = pfTesting;  // pfFail from the first failure on; pfPass only at the end
    int32_t SectionLine = 0;       // heading line of the current section or slow pass
    bool SectionFailed = false;
    bool OldBoard = false;
    bool SingleTest = false;
    int32_t MismatchCount = 0;  // mismatching patterns in the current slow pass
    uint32_t StuckHigh = 0;     // bits seen 1 where 0 was driven in the current slow pass
    uint32_t StuckLow = 0;      // bits seen 0 where 1 was driven in the current slow pass
};

// What the test procedures work with; the window owns all of it.
struct TStation {
    TStationWindow& Window;
    board::TBoardSet& Boards;
    board::TBoardOps& Ops;
    TTestPlan& Plan;
    // Hand-overs from worker threads to the window: log lines, and frame dumps for the raw-data
    // pane.
    std::shared_ptr<TLogQueue> LogQueue = std::make_shared<TLogQueue>();
    std::shared_ptr<TLogQueue> DumpQueue = std::make_shared<TLogQueue>();
    // Held by a run and its threads, so that a thread abandoned in a run keeps them alive as
    // long as it needs them.
    std::shared_ptr<TStreamData> SentData = nullptr;
    std::shared_ptr<TStreamData> RecvData = nullptr;
    // What the last run found, refilled by every click.
    TRunSummary Summary = {};
};

// What the worker threads have handed over, given to the window in the order it was queued.
void DeliverQueuedLines(TStation& station);
void DeliverQueuedDumps(TStation& station);

// What a status line shows of the run now: its step, and the seconds left of a long wait.
std::string StatusText(TStation& station);
// Whether the run waits on threads or a call long past their time: a lock-up wait.
bool InLockUpWait(TStation& station);

// Notes the end of a section for the record. A section that ends because the run was halted or a
// board went missing was cut short, not finished.
void EndSection(TStation& station, std::string name, bool failed);

// How the run that has just ended ended, from its result and what its calls met.
TOutcome RunOutcome(const board::TBoardOps& ops, TPassFail result);

// All that a click on a test button does once the buttons are told apart.
void RunFromTestButton(TStation& station, bool oldBoard, bool singleTest);

// Basic Config, Slow DIO and Fast DIO; returns pfPass or pfFail.
TPassFail RunTests(TStation& station, bool oldBoard, bool singleTest);

void BasicConfigFailed(TStation& station, TTestRun& run);

}  // namespace procedures
