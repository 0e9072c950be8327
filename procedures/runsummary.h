#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace procedures {

// How a run ended. A stopped run or a fault of the fixture is no verdict on the board: a run the
// operator or a signal stopped is aborted, one the station could not complete for a reason that
// is not the board under test is an error.
enum TOutcome { ocPass, ocFail, ocAborted, ocError };

// What a run found, for whoever keeps results; the procedures fill it where they append verdicts.
struct TRunSummary {
    struct TSection {
        std::string Name;  // "Basic Config", "Write ABC, Read D", "Test 2", "Fast DIO", ...
        bool Failed = false;
        // False for a section that a lock-up, a stop or a lost board cut short.
        bool Finished = true;
    };

    bool Tested = false;  // false when a board was missing at the click
    bool OldBoard = false;
    bool SingleTest = false;
    int SingleTestNumber = 0;
    int ClockMHz = 0;
    int32_t RefIndex = -1;
    int32_t TestIndex = -1;
    std::vector<TSection> Sections;  // in the order they ended
    int RefPid = 0;   // asked before the verdict; 0 when unknown
    int TestPid = 0;
    bool FifoChecked = false;
    bool FifoNotMeasured = false;  // the writer's frame call never returned
    bool FifoMatch = false;
    double FifoMeasuredBytes = 0.0;  // the board under test's FIFO as measured
    int32_t FifoExpectedBytes = 0;   // as its product ID promises
    bool Failed = false;  // the verdict the log and the banner show
    TOutcome Outcome = ocFail;
    std::string ErrorCause;  // an error run's fault of the fixture: "reference board locked up", ...
    uint32_t StaticBits = 0;  // lines that failed in the slow passes, from their stuck-bit summaries
    uint16_t StreamBits = 0;  // stream bits that failed in the fast tests

    void AddSection(std::string name, bool failed, bool finished = true)
    {
        Sections.push_back({std::move(name), failed, finished});
    }
};

}  // namespace procedures
