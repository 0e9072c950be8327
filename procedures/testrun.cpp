#include "testrun.h"

#include "fasttest.h"
#include "fifocheck.h"
#include "clock.h"
#include "messages.h"
#include "slowpass.h"

namespace procedures {

namespace {

using namespace board;

// The tristating that ends every run; true when either call failed. Both calls are always made.
bool TristateBoth(TStation& station)
{
    TBoardOps& ops = station.Ops;
    bool refFailed = ops.ConfigureBoard(station.Boards.RefIndex, PortD, AllBits, TristateAll);
    bool testFailed = ops.ConfigureBoard(station.Boards.TestIndex, PortC, AllBits, TristateAll);
    return refFailed || testFailed;
}

bool CloseStreamFailed(TStation& station, int32_t index, const char* boardName)
{
    uint32_t code = station.Ops.Library().StreamClose(index);
    if (code == 0)
        return false;
    if (station.Ops.Halted())
        return true;
    station.Ops.NoteFailure(index, code);
    station.Window.LogLine("Error " + std::to_string(code) + " closing stream on " + boardName + ".");
    return true;
}

// Configures both boards and opens and closes a stream on each; true when a step failed.
bool BasicConfigStepFailed(TStation& station)
{
    TBoardOps& ops = station.Ops;
    const TBoardSet& boards = station.Boards;
    return ops.ConfigureBoard(boards.RefIndex, PortD, AllBits, TristateAll) ||
           ops.ConfigureBoard(boards.TestIndex, PortC, AllBits, TristateAll) ||
           ops.OpenStream(boards.RefIndex, !boards.TestCanRead) ||
           CloseStreamFailed(station, boards.RefIndex, "REFERENCE board") ||
           ops.OpenStream(boards.TestIndex, boards.TestCanRead) ||
           CloseStreamFailed(station, boards.TestIndex, "board under test");
}

// 0 when the query fails or the library has been given up on.
int ProductId(TStation& station, int32_t index)
{
    uint32_t productId = 0;
    if (index < 0 || index >= DeviceSlots || station.Ops.Library().QueryDeviceInfo(index, productId) != 0)
        return 0;
    return int(productId);
}

}  // namespace

void DeliverQueuedLines(TStation& station)
{
    for (const std::string& line : station.LogQueue->TakeAll())
        station.Window.LogLine(line);
}

void DeliverQueuedDumps(TStation& station)
{
    for (const std::string& dump : station.DumpQueue->TakeAll())
        station.Window.AppendRawData(dump);
}

std::string StatusText(TStation& station)
{
    return ProgressText(station.Window.Progress(), station.Ops.Library().CallWaitingSince(),
                        platform::PerformanceCounter(), platform::PerformanceFrequency());
}

void EndSection(TStation& station, std::string name, bool failed)
{
    const TBoardOps& ops = station.Ops;
    bool cut = ops.Halted() || ops.RefDisconnected || ops.TestDisconnected;
    station.Summary.AddSection(std::move(name), failed, !cut);
}

TOutcome RunOutcome(const TBoardOps& ops, TPassFail result)
{
    if (ops.Library().StopRequested())
        return ocAborted;
    // The station cannot tell a board under test pulled out from one that drops off the bus or
    // hangs: a board lost is the board's failure, so that a faulty board is never spared as
    // untested.
    if (ops.TestLost)
        return ocFail;
    if (!ops.FixtureFault.empty())
        return ocError;
    return result == pfPass ? ocPass : ocFail;
}

bool InLockUpWait(TStation& station)
{
    return LongWait(station.Window.Progress(), station.Ops.Library().CallWaitingSince(), platform::PerformanceCounter(),
                    platform::PerformanceFrequency());
}

void RunFromTestButton(TStation& station, bool oldBoard, bool singleTest)
{
    TStationWindow& window = station.Window;
    TRunSummary& summary = station.Summary;
    summary = TRunSummary{};
    summary.OldBoard = oldBoard;
    summary.SingleTest = singleTest;
    summary.SingleTestNumber = window.SingleTestNumber();
    summary.ClockMHz = window.ClockMHz();
    summary.RefIndex = station.Boards.RefIndex;
    summary.TestIndex = station.Boards.TestIndex;
    window.ClearLog();
    if (station.Boards.RefIndex == board::NoBoard) {
        window.LogLine("No reference board found.");
        window.SetPassFail(pfBlank);
        return;
    }
    if (station.Boards.TestIndex == board::NoBoard) {
        window.LogLine("No board under test found.");
        window.SetPassFail(pfBlank);
        return;
    }
    summary.Tested = true;
    window.SetPassFail(pfTesting);
    window.SetDetectionEnabled(false);
    platform::ProcessMessages();
    station.SentData = std::make_shared<TStreamData>(StreamWords);
    station.RecvData = std::make_shared<TStreamData>(StreamWords);
    AssignBoards(station.Plan, station.Boards.RefIndex, station.Boards.TestIndex);

    int overallLine = window.LogLine("Overall: ");
    window.LogLine("");
    TPassFail result = RunTests(station, oldBoard, singleTest);
    window.LogLine("");
    if (!singleTest && result == pfPass) {
        // The board under test sends when it can.
        const TBoardSet& boards = station.Boards;
        if (boards.TestCanWrite)
            CheckFifoSizes(station, boards.RefIndex, boards.TestIndex);
        else
            CheckFifoSizes(station, boards.TestIndex, boards.RefIndex);
    }

    // After a lock-up or a stop request these calls are refused, which fails the run.
    if (TristateBoth(station)) {
        result = pfFail;
        EndSection(station, "Final tristating", true);
    }
    // Asked for the record before the verdict, so that a lock-up here is this run's and is told
    // above the verdict like any other.
    summary.RefPid = ProductId(station, station.Boards.RefIndex);
    summary.TestPid = ProductId(station, station.Boards.TestIndex);
    if (station.Ops.Halted()) {
        result = pfFail;
        station.Ops.Library().CloseAllDevices();
    }
    station.SentData.reset();
    station.RecvData.reset();
    window.Progress().Reset();
    window.SetDetectionEnabled(true);

    bool failed = result != pfPass;
    summary.Failed = failed;
    summary.Outcome = RunOutcome(station.Ops, result);
    if (summary.Outcome == ocError)
        summary.ErrorCause = station.Ops.FixtureFault;
    // A run that says nothing of the board keeps only the sections it finished.
    if (summary.Outcome == ocAborted || summary.Outcome == ocError)
        std::erase_if(summary.Sections, [](const TRunSummary::TSection& section) { return !section.Finished; });
    window.SetPassFail(failed ? pfFail : pfPass);
    window.AppendVerdict(overallLine, failed);
    window.LogLine("");
    if (summary.Outcome == ocAborted)
        window.LogLine("Run interrupted.");
}

TPassFail RunTests(TStation& station, bool oldBoard, bool singleTest)
{
    TTestRun run;
    run.Result = pfTesting;
    run.OldBoard = oldBoard;
    run.SingleTest = singleTest;
    station.Ops.ClearFaults();
    station.Ops.Library().ClearLockUp();
    TStationWindow& window = station.Window;
    TRunProgress& progress = window.Progress();
    progress.Reset();
    progress.Step = rsBasicConfig;

    run.SectionLine = window.LogLine("Basic Config: ");
    run.SectionFailed = false;
    if (BasicConfigStepFailed(station)) {
        BasicConfigFailed(station, run);
        return pfFail;
    }
    window.AppendVerdict(run.SectionLine, false);
    EndSection(station, "Basic Config", false);

    window.LogLine("");
    window.LogLine("Slow DIO");
    if (RunSlowPass(station, run, true) || station.Ops.Halted())
        return pfFail;
    if (RunSlowPass(station, run, false))
        return pfFail;
    if (run.Result == pfFail) {
        window.LogLine("Skipping fast DIO because of previous failures.");
        return pfFail;
    }

    window.LogLine("");
    run.SectionLine = window.LogLine("Fast DIO: ");
    run.SectionFailed = false;
    progress.Step = rsFastTest;
    if (run.SingleTest) {
        progress.FastTests = 1;
        progress.FastTest = 1;
        progress.FastTestNumber = window.SingleTestNumber();
        RunFastTest(station, run, window.SingleTestNumber());
    } else {
        progress.FastTests = FastTestCount;
        for (int number = 0; number < FastTestCount && run.Result != pfFail; ++number) {
            progress.FastTest = number + 1;
            progress.FastTestNumber = number;
            RunFastTest(station, run, number);
        }
    }
    // After a lock-up the test has already given the section its one "FAIL".
    if (run.Result == pfFail)
        return pfFail;
    window.AppendVerdict(run.SectionLine, run.SectionFailed);
    EndSection(station, "Fast DIO", run.SectionFailed);
    run.Result = run.SectionFailed ? pfFail : pfPass;
    return run.Result;
}

void BasicConfigFailed(TStation& station, TTestRun& run)
{
    station.Window.LogLine("This isn't going to work.");
    station.Window.AppendVerdict(run.SectionLine, true);
    EndSection(station, "Basic Config", true);
    run.Result = pfFail;
}

}  // namespace procedures
