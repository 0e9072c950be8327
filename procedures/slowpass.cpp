/*
 * Drives 320 words across the wiring between the two boards, one direction per RunSlowPass call,
 * and compares what both ends read. Each pattern is written and read back on both boards, then
 * CompareWords gathers the failing bits in the run. Once the loop completes, ReportStuckBits sorts
 * those bits into stuck high, stuck low and mixed. The masks and the mismatch count belong to a
 * single pass, so they are cleared before its first pattern. A halt or a lost board ends the pass
 * early: its section is recorded as failed, but its stuck bits are not reported.
 */
#include "slowpass.h"

#include "textformat.h"

namespace procedures {

namespace {

using namespace board;

constexpr uint32_t PortDBits = 0xFF000000;

constexpr int RepeatedBytePatterns = 256;
constexpr int RisingPatterns = 32;

std::string H(uint32_t value) { return Hex(value, 8); }

std::string PassName(bool testDrivesABC) { return testDrivesABC ? "Write ABC, Read D" : "Write D, Read ABC"; }

}  // namespace

// Patterns 0 to 255 repeat one byte in all four ports, so 0x5A gives 0x5A5A5A5A. The next 32 fill
// with ones from bit 0 up (259 gives 7), and the last 32 clear from bit 0 up (290 gives AllBits <<
// 2). An i of 320 or more would shift by at least the word's width, which is undefined.
uint32_t TestPattern(int i)
{
    if (i < RepeatedBytePatterns)
        return uint32_t(i) * 0x01010101u;
    i -= RepeatedBytePatterns;
    if (i < RisingPatterns)
        return (uint32_t(1) << i) - 1;  // the lowest i bits
    i -= RisingPatterns;
    return AllBits << i;  // bit i and every bit above it
}

bool RunSlowPass(TStation& station, TTestRun& run, bool testDrivesABC)
{
    TStationWindow& window = station.Window;
    TBoardOps& ops = station.Ops;
    int32_t ref = station.Boards.RefIndex;
    int32_t test = station.Boards.TestIndex;

    run.SectionLine = window.LogLine(testDrivesABC ? "Write ABC, Read D: " : "Write D, Read ABC: ");
    run.SectionFailed = false;
    // Both boards are configured before either result is looked at. A failure marks the run
    // failed, yet the patterns are still sent.
    bool testConfigFailed = ops.ConfigureBoard(test, testDrivesABC ? PortsABC : PortD, AllBits, DriveOutputs);
    bool refConfigFailed = ops.ConfigureBoard(ref, testDrivesABC ? PortD : PortsABC, AllBits, DriveOutputs);
    if (testConfigFailed || refConfigFailed) {
        run.SectionFailed = true;
        run.Result = pfFail;
    }
    run.MismatchCount = 0;
    run.StuckHigh = 0;
    run.StuckLow = 0;

    int32_t aBoard = testDrivesABC ? test : ref;
    int32_t dBoard = testDrivesABC ? ref : test;
    TRunProgress& progress = window.Progress();
    progress.TestDrivesABC = testDrivesABC;
    progress.Step = rsSlowPass;
    for (int i = 0; i < SlowPatternCount; ++i) {
        progress.Pattern.store(i + 1, std::memory_order_relaxed);
        uint32_t p = TestPattern(i);
        uint32_t a = 0;
        uint32_t d = 0;
        if (ops.WriteBothReadBoth(aBoard, dBoard, p, a, d))
            run.SectionFailed = true;

        // A call that locked up has been reported already; either way the run ends here.
        if (ops.Halted()) {
            run.SectionFailed = true;
            run.Result = pfFail;
            window.AppendVerdict(run.SectionLine, true);
            EndSection(station, PassName(testDrivesABC), true);
            return true;
        }

        // Ports A to C as the D-board receives them against what the A-board reads back of its
        // own outputs, and port D the other way about.
        uint32_t received = (d & ~PortDBits) | (a & PortDBits);
        // If the A-board drives 0x0F0F0F0F and the D-board reads port A's lowest bit as 0,
        // received is 0x0F0F0F0E and driven 0x0F0F0F0F.
        uint32_t driven = (a & ~PortDBits) | (d & PortDBits);
        CompareWords(station, run, received, driven);

        if (ops.RefDisconnected || ops.TestDisconnected) {
            ReportDisconnection(station, run);
            window.AppendVerdict(run.SectionLine, true);
            EndSection(station, PassName(testDrivesABC), true);
            return true;
        }
    }

    bool refTristateFailed = ops.ConfigureBoard(ref, PortC, AllBits, TristateAll);
    bool testTristateFailed = ops.ConfigureBoard(test, PortD, AllBits, TristateAll);
    if (refTristateFailed || testTristateFailed)
        run.SectionFailed = true;
    window.AppendVerdict(run.SectionLine, run.SectionFailed);
    EndSection(station, PassName(testDrivesABC), run.SectionFailed);
    if (run.SectionFailed)
        run.Result = pfFail;
    ReportStuckBits(station, run);
    // False even after mismatches, so that RunTests still tries the other direction; run.Result
    // then keeps it from the fast tests.
    return false;
}

void CompareWords(TStation& station, TTestRun& run, uint32_t received, uint32_t driven)
{
    if (received == driven)
        return;
    run.SectionFailed = true;
    if (run.MismatchCount == 0)
        station.Window.LogLine("Mismatch: " + H(received) + " XOR " + H(driven) + " = " +
                               H(received ^ driven));
    else if (run.MismatchCount == 1)
        station.Window.LogLine("More mismatches...");
    ++run.MismatchCount;
    run.StuckHigh |= received & ~driven;
    run.StuckLow |= driven & ~received;
}

void ReportStuckBits(TStation& station, TTestRun& run)
{
    // Taken before the mixed bits are removed below, so the record includes them. With StuckHigh 5
    // and StuckLow 4, bit 2 is mixed and only bit 0 is reported stuck high.
    station.Summary.StaticBits |= run.StuckHigh | run.StuckLow;
    uint32_t complex = run.StuckHigh & run.StuckLow;
    run.StuckHigh &= ~complex;
    run.StuckLow &= ~complex;
    if (run.StuckHigh != 0)
        station.Window.LogLine("Bits that may be stuck high: " + H(run.StuckHigh));
    if (run.StuckLow != 0)
        station.Window.LogLine("Bits that may be stuck low: " + H(run.StuckLow));
    if (complex != 0)
        station.Window.LogLine("Bits with more complex errors: " + H(complex));
    run.StuckHigh = 0;
    run.StuckLow = 0;
}

void ReportDisconnection(TStation& station, TTestRun& run)
{
    TStationWindow& window = station.Window;
    window.LogLine("");
    window.LogLine("DISCONNECTION:");
    if (station.Ops.RefDisconnected)
        window.LogLine("Reference board disconnected.");
    if (station.Ops.TestDisconnected)
        window.LogLine("Board under test disconnected.");
    window.LogLine("Aborting test.");
    run.Result = pfFail;
}

}  // namespace procedures
