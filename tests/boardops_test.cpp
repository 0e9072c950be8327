/*
 * Runs TBoardOps against the simulated boards and checks what it returns, what it logs and which
 * board it notes as removed. Each table row loads a fresh scenario with one injected fault, makes
 * one call and compares the outcome; a second test makes the same kinds of call without a fault.
 * The operations return true on failure, so the expectations read the other way round from usual.
 */
#include "boardops.h"
#include "tolvexsim.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Stands in for the window's results log.
struct TRecordingLog : board::TResultsLog {
    // Lines in the order they were logged; LogLine returns the position of the new one, so the
    // first gives 0.
    std::vector<std::string> Lines;
    int LogLine(const std::string& text) override
    {
        Lines.push_back(text);
        return int(Lines.size()) - 1;
    }
    void AppendVerdict(int, bool) override {}
};

// One failing call with the single line it must log and the removal flags it must leave.
struct TOpCase {
    const char* name;
    const char* fault;  // on slot 0 (the reference) or slot 1
    std::function<bool(board::TBoardOps&)> call;
    const char* line;
    bool refGone;
    bool testGone;
};

// Code 1617 sets the removal flag of the board that was called, and of that board only; 5, 87,
// 1167 and 4294967295 leave both flags clear. The last of these also shows that codes are printed
// unsigned, not as -1.
const TOpCase OpCases[] = {
    {"tristate with 0xFF", "fail 1 DIO_ConfigureEx 5",
     [](board::TBoardOps& ops) { return ops.ConfigureBoard(1, 4, 0xFFFFFFFF, 0xFF); },
     "Error 5 tristating board under test.", false, false},
    {"tristate with 1", "fail 0 DIO_ConfigureEx 5",
     [](board::TBoardOps& ops) { return ops.ConfigureBoard(0, 4, 0xFFFFFFFF, 1); },
     "Error 5 tristating REFERENCE board.", false, false},
    {"configure shows the mask in hex", "fail 1 DIO_ConfigureEx 4294967295",
     [](board::TBoardOps& ops) { return ops.ConfigureBoard(1, 7, 0xFFFFFFFF, 0); },
     "Error 4294967295 configuring board under test(7).", false, false},
    {"write", "fail 0 DIO_WriteAll 1617",
     [](board::TBoardOps& ops) { return ops.WriteBoard(0, 0x55); },
     "Error 1617 writing REFERENCE board DIO.", true, false},
    {"read", "fail 1 DIO_ReadAll 1617",
     [](board::TBoardOps& ops) {
         // Starts at a value other than 0, so the check below proves that the failing read cleared
         // it.
         uint32_t word = 123;
         bool failed = ops.ReadBoard(1, word);
         EXPECT_EQ(word, 0u);
         return failed;
     },
     "Error 1617 reading board under test DIO.", false, true},
    {"open for reading", "fail 1 DIO_StreamOpen 87",
     [](board::TBoardOps& ops) { return ops.OpenStream(1, true); },
     "Error 87 opening stream on board under test.", false, false},
    {"an index that is no board is the board under test", "",
     [](board::TBoardOps& ops) { return ops.OpenStream(board::NoBoard, false); },
     "Error 1167 opening stream on board under test.", false, false},
};

TEST(BoardOps, AFailingCallLogsOneLineAndNotesARemovedBoard)
{
    for (const TOpCase& row : OpCases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(sim::LoadScenarioText(std::string("timing instant\nboard 0 reference\nboard 1 test\n") +
                                          row.fault));
        TRecordingLog log;
        // Slot 0 is the reference and slot 1 the board under test, matching the scenario text
        // above.
        board::TBoardSet boards{0, 1, true, true};
        board::TBoardOps ops(log, boards);
        EXPECT_TRUE(row.call(ops));
        EXPECT_EQ(log.Lines, std::vector<std::string>{row.line});
        EXPECT_EQ(ops.RefDisconnected, row.refGone);
        EXPECT_EQ(ops.TestDisconnected, row.testGone);
    }
}

TEST(BoardOps, SucceedingCallsLogNothing)
{
    ASSERT_TRUE(sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\n"));
    TRecordingLog log;
    board::TBoardSet boards{0, 1, true, true};
    board::TBoardOps ops(log, boards);
    uint32_t word = 0;
    EXPECT_FALSE(ops.ConfigureBoard(0, 8, 0xFFFFFFFF, 0));
    EXPECT_FALSE(ops.WriteBoard(0, 0x12345678));
    EXPECT_FALSE(ops.ReadBoard(1, word));
    // Of the written 0x12345678 only the top byte, 0x12, arrives: with mask 8 the lower three
    // bytes are not driven and read as ones.
    EXPECT_EQ(word, 0x12FFFFFFu);
    EXPECT_FALSE(ops.OpenStream(0, false));
    EXPECT_TRUE(log.Lines.empty());
    EXPECT_EQ(ops.BoardName(board::NoBoard), "board under test");
}

}  // namespace
