/*
 * Runs configuring, reads, writes and stream opening on a reference board and a board under test
 * through a guarded library, and turns failures into log lines and fault state. The bool results
 * mean failure: true is a failed call, false a good one. A nonzero code goes through Report, which
 * logs it and notes the fault, while a lock-up comes in through the handler set in the
 * constructor. Faults stay noted until ClearFaults.
 */
#include "boardops.h"

#include "textformat.h"

#include <memory>
#include <vector>

namespace board {

namespace {

constexpr int32_t StreamForReading = -1;
constexpr int32_t StreamForWriting = 0;

}  // namespace

TBoardOps::TBoardOps(TResultsLog& log, const TBoardSet& boards) : log_(log), boards_(boards)
{
    // The handler captures this, so the object must stay at its address while the library can call
    // it.
    library_.SetLockUpHandler([this](int32_t index, const std::string& doing) {
        NoteLockUp(index);
        log_.LogLine(doing + " locked up" + (index == NoBoard ? "" : " on " + BoardName(index)) + ".");
        LogLockUp();
    });
}

void TBoardOps::LogLockUp()
{
    log_.LogLine("");
    log_.LogLine("PLEASE UNPLUG. The test can't continue.");
    log_.LogLine("");
    log_.LogLine("If this happens too many times, you'll also need to close and rerun this test, "
                 "or it'll crash/lock up/etc.");
}

std::string TBoardOps::BoardName(int32_t index) const
{
    // Every index but RefIndex gets the second name, NoBoard too, so the lock-up handler tests for
    // NoBoard first.
    return index == boards_.RefIndex ? "REFERENCE board" : "board under test";
}

void TBoardOps::NoteDisconnect(int32_t index)
{
    if (index == boards_.RefIndex)
        RefDisconnected = true;
    else
        TestDisconnected = true;
}

void TBoardOps::NoteFailure(int32_t index, uint32_t code)
{
    if (index != boards_.RefIndex && index != NoBoard) {
        // Only a removal loses the board under test; other codes leave no fault here, and a later
        // one can't reset the flag.
        TestLost = TestLost || code == RemovedBoardCode;
        return;
    }
    // The first fixture fault stands, so later failures don't hide where the trouble began.
    if (!FixtureFault.empty())
        return;
    if (index == NoBoard)
        FixtureFault = "device library call failed";
    else if (code == RemovedBoardCode)
        FixtureFault = "reference board disconnected";
    else
        FixtureFault = "reference board call failed";
}

void TBoardOps::NoteLockUp(int32_t index)
{
    // A lock-up has no code to weigh, so it loses the board under test outright.
    if (index != boards_.RefIndex && index != NoBoard)
        TestLost = true;
    else if (FixtureFault.empty())
        FixtureFault = index == NoBoard ? "device library locked up" : "reference board locked up";
}

void TBoardOps::ClearFaults()
{
    // The library's halted state is not reset here.
    RefDisconnected = false;
    TestDisconnected = false;
    FixtureFault.clear();
    TestLost = false;
}

// Logs a failed call; always true, the failed result of the operation.
bool TBoardOps::Report(uint32_t code, int32_t index, const std::string& what)
{
    // A halted library has said all there is to say.
    if (library_.Halted())
        return true;
    // The text in what starts with its own space: code 5 on a read gives "Error 5 reading
    // REFERENCE board DIO."
    log_.LogLine("Error " + std::to_string(code) + what);
    NoteFailure(index, code);
    if (code == RemovedBoardCode)
        NoteDisconnect(index);
    return true;
}

bool TBoardOps::ConfigureBoard(int32_t index, uint8_t outMask, uint32_t data, uint8_t tristate)
{
    uint32_t code = library_.ConfigureEx(index, outMask, data, tristate);
    if (code == 0)
        return false;
    if (tristate != 0)
        return Report(code, index, " tristating " + BoardName(index) + ".");
    return Report(code, index, " configuring " + BoardName(index) + "(" + Hex(outMask, 1) + ").");
}

bool TBoardOps::ReportWrite(uint32_t code, int32_t index)
{
    return code != 0 && Report(code, index, " writing " + BoardName(index) + " DIO.");
}

bool TBoardOps::ReportRead(uint32_t code, int32_t index)
{
    return code != 0 && Report(code, index, " reading " + BoardName(index) + " DIO.");
}

bool TBoardOps::WriteBoard(int32_t index, uint32_t value) { return ReportWrite(library_.WriteAll(index, value), index); }

bool TBoardOps::ReadBoard(int32_t index, uint32_t& value)
{
    // Gives the caller 0 if the read fails without storing a word.
    value = 0;
    return ReportRead(library_.ReadAll(index, value), index);
}

bool TBoardOps::WriteBothReadBoth(int32_t first, int32_t second, uint32_t value, uint32_t& firstRead,
                                  uint32_t& secondRead)
{
    // Shared ownership lets a step keep its word alive beyond this function's return.
    auto firstWord = std::make_shared<uint32_t>(0);
    auto secondWord = std::make_shared<uint32_t>(0);
    std::vector<TGuardedLibrary::TStep> steps;
    steps.push_back(TGuardedLibrary::WriteAllStep(first, value));
    steps.push_back(TGuardedLibrary::WriteAllStep(second, value));
    steps.push_back(TGuardedLibrary::ReadAllStep(first, firstWord));
    steps.push_back(TGuardedLibrary::ReadAllStep(second, secondWord));
    bool failed = false;
    library_.RunEach(std::move(steps), [&](size_t step, uint32_t code) {
        // Steps count from 0 in the order pushed: step 3 is odd and not below 2, so it is the
        // second board's read. Reordering the pushes would blame the wrong board or operation.
        int32_t index = step % 2 == 0 ? first : second;
        failed |= step < 2 ? ReportWrite(code, index) : ReportRead(code, index);
    });
    // Refused or locked up, a call has failed too, and has been reported.
    const bool halted = library_.Halted();
    // Once halted, both results are 0, even if a read had finished.
    firstRead = halted ? 0 : *firstWord;
    secondRead = halted ? 0 : *secondWord;
    return failed || halted;
}

bool TBoardOps::OpenStream(int32_t index, bool isRead)
{
    uint32_t code = library_.StreamOpen(index, isRead ? StreamForReading : StreamForWriting);
    return code != 0 && Report(code, index, " opening stream on " + BoardName(index) + ".");
}

}  // namespace board
