#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace procedures {

// What a run found, for whoever keeps results; the procedures fill it where they append verdicts.
struct TRunSummary {
    struct TSection {
        std::string Name;  // "Basic Config", "Write ABC, Read D", "Test 2", "Fast DIO", ...
        bool Failed = false;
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
    bool Failed = false;
    uint32_t StaticBits = 0;  // lines that failed in the slow passes, from their stuck-bit summaries
    uint16_t StreamBits = 0;  // stream bits that failed in the fast tests

    void AddSection(std::string name, bool failed) { Sections.push_back({std::move(name), failed}); }
};

}  // namespace procedures
