/*
 * Supplies expected log text that tests can put together from pieces, with PassingFastTestLog
 * building each of the four fast tests inside FastPassedLog.
 */
#pragma once

#include <string>

namespace tests {

// Pieces of whole results logs, lines joined with "\n".

inline const std::string SlowPassedLog =
    "\n\nBasic Config: PASS\n\nSlow DIO\nWrite ABC, Read D: PASS\nWrite D, Read ABC: PASS\n";

// A fast test that passes: its verdict alone above the plan line, the writer's line and the
// reader's four frames.
inline std::string PassingFastTestLog(int number, const std::string& plan)
{
    // Tests 0 and 1 have the board under test writing and the reference board reading; tests 2 and
    // 3 swap the two.
    bool testWrites = number < 2;
    std::string writer = testWrites ? "board under test" : "REFERENCE board";
    std::string reader = testWrites ? "REFERENCE board" : "board under test";
    // The 8192 written equals the reader's four frames of 2048, so the sizes and the loop count
    // below must change together.
    std::string text = "PASS\nTest " + std::to_string(number) + " => " + plan +
                       "\n    Successfully wrote 8192 to " + writer + ".\n";
    for (int frame = 0; frame < 4; ++frame)
        text += "  for iReadFrame := 0 to 3 do begin: loop= " + std::to_string(frame) +
                "\n    StreamFrame read 2048 from " + reader +
                "\n    All expected data read, breaking out of repeat.\n"
                "    Logging received packet data while\n"
                "    Beginning check for mismatch/stuck bits\n";
    return text;
}

// SlowPassedLog ends with a line break and this begins with one, so joining the two leaves the
// empty line between the sections.
inline const std::string FastPassedLog =
    "\nFast DIO: PASS\n" +
    PassingFastTestLog(0, "Test board writing to reference board (1MHz clock source).") +
    PassingFastTestLog(1, "Test board (1MHz clock source) writing to reference board.") +
    PassingFastTestLog(2, "Reference board writing to test board (1MHz clock source).") +
    PassingFastTestLog(3, "Reference board (1MHz clock source) writing to test board.");

inline const std::string LockUpLog =
    "\nPLEASE UNPLUG. The test can't continue.\n\nIf this happens too many times, you'll also need "
    "to close and rerun this test, or it'll crash/lock up/etc.\n";

}  // namespace tests
