#pragma once

#include "boardset.h"
#include "guardedlibrary.h"
#include "resultslog.h"

#include <cstdint>
#include <string>

namespace board {

constexpr uint32_t RemovedBoardCode = 1617;

// Arguments of ConfigureBoard: port masks (a set bit makes the port an output), the data word
// every configuration starts with, and the tristate byte.
constexpr uint8_t PortsABC = 7;
constexpr uint8_t PortC = 4;
constexpr uint8_t PortD = 8;
constexpr uint32_t AllBits = 0xFFFFFFFF;
constexpr uint8_t DriveOutputs = 0;
constexpr uint8_t TristateAll = 0xFF;

// The static and stream operations of the test procedures. Each makes one library call; a
// failing call costs one line in the results log, notes a removed board, and returns true.
// A call that locks up costs the line naming the board and what it was doing, and the lock-up
// lines; from then on until the next run calls fail at once without a line (see Halted).
class TBoardOps {
public:
    TBoardOps(TResultsLog& log, const TBoardSet& boards);

    // "REFERENCE board" for RefIndex, "board under test" for any other index. Any thread.
    std::string BoardName(int32_t index) const;
    void NoteDisconnect(int32_t index);

    bool ConfigureBoard(int32_t index, uint8_t outMask, uint32_t data, uint8_t tristate);
    bool WriteBoard(int32_t index, uint32_t value);
    bool ReadBoard(int32_t index, uint32_t& value);
    // WriteBoard of `value` on `first`, then on `second`, then ReadBoard of each, in one hand-over
    // to the library's thread: the step a slow pass repeats hundreds of times. Each failure is
    // reported as those operations report it, in the order of the calls; true when any failed.
    bool WriteBothReadBoth(int32_t first, int32_t second, uint32_t value, uint32_t& firstRead, uint32_t& secondRead);
    bool OpenStream(int32_t index, bool isRead);

    // The library as the UI thread calls it, every call bounded.
    TGuardedLibrary& Library() { return library_; }
    const TGuardedLibrary& Library() const { return library_; }
    // A call locked up or the window is closing: the run must end without calling on.
    bool Halted() const { return library_.Halted(); }
    // The lines that follow every lock-up report, asking the operator to unplug.
    void LogLockUp();

    // What a failing call says of the fixture: a call on the reference board failed or locked
    // up (or one naming no board did), or the board under test was lost or locked up.
    void NoteFailure(int32_t index, uint32_t code);
    void NoteLockUp(int32_t index);
    // A new run begins: nothing has failed yet.
    void ClearFaults();

    bool RefDisconnected = false;
    bool TestDisconnected = false;
    // The first fault of the fixture this run, as the yield names it; "" when none.
    std::string FixtureFault;
    bool TestLost = false;

private:
    bool Report(uint32_t code, int32_t index, const std::string& what);
    bool ReportWrite(uint32_t code, int32_t index);
    bool ReportRead(uint32_t code, int32_t index);

    TResultsLog& log_;
    const TBoardSet& boards_;
    TGuardedLibrary library_;
};

}  // namespace board
