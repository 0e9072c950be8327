/*
 * Checks the simulator's scenario language at two levels. The parser tests hand text straight to
 * ParseScenario: some compare the error for faulty lines, others read back the boards and faults
 * of valid ones. The loading test goes through LoadScenario and then asks the device calls which
 * boards are present. A loaded scenario belongs to the whole process, so that test leaves its last
 * one in place for whatever runs next.
 */
#include "scenario.h"
#include "scenarioloader.h"
#include "tolvex.h"
#include "tolvexsim.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace {

struct TBadScenario {
    const char* name;
    const char* text;
    const char* error;
};

const TBadScenario BadScenarios[] = {
    {"unknown directive", "board 0 reference\nwobble 3\n", "bad.txt:2: unknown directive 'wobble'"},
    {"slot above 31", "board 32 test\n", "bad.txt:1: slot 32 is outside 0..31"},
    {"negative slot", "board -1 test\n", "bad.txt:1: malformed slot '-1'"},
    {"static bit above 31", "board 1 test\nstuck 1 32 high\n", "bad.txt:2: bit 32 is outside 0..31"},
    {"stream bit above 15", "board 1 test\nstream-stuck 1 16 low\n", "bad.txt:2: stream bit 16 is outside 0..15"},
    {"unknown stream fault", "board 1 test\nstream-stuck 1 3 sideways\n",
     "bad.txt:2: stream-stuck takes 'high', 'low' or 'invert', not 'sideways'"},
    {"malformed pid", "board 1 test pid=80G0\n", "bad.txt:1: malformed product ID '80G0'"},
    {"malformed code", "board 1 test\nfail 1 DIO_ReadAll 12x\n", "bad.txt:2: malformed result code '12x'"},
    {"unknown fail-after option", "board 1 test\nfail-after 1 DIO_ReadAll 5 later\n",
     "bad.txt:2: unknown fail-after option 'later'"},
    {"unknown function", "board 1 test\nfail 1 DIO_Explode 5\n", "bad.txt:2: unknown function 'DIO_Explode'"},
    {"function without index", "board 1 test\nunplug 1 GetDevices 3\n", "bad.txt:2: GetDevices is not called with a board's index"},
    {"fault on an empty slot", "# nothing here\n\nstuck 4 1 low\n", "bad.txt:3: slot 4 holds no board (declare it with 'board' first)"},
    {"two boards in one slot", "board 1 test\nboard 1 reference\n", "bad.txt:2: slot 1 already holds a board"},
    {"unknown timing", "timing slow\n", "bad.txt:1: timing must be 'instant' or 'realistic', not 'slow'"},
    {"missing words", "board 1\n", "bad.txt:1: 'board' needs more words"},
    {"unknown lock-up release", "board 1 test\nlockup 1 DIO_StreamFrame release=never\n",
     "bad.txt:2: lockup release must be 'close', 'stream' or 'reload', not 'never'"},
    {"stall without time", "board 1 test\nstall 1 DIO_StreamFrame from=2\n", "bad.txt:2: malformed stall time 'from=2'"},
    {"short-read without bytes", "board 0 test\nshort-read 0\n", "bad.txt:2: 'short-read' needs more words"},
    {"times=0", "board 1 test\nfail 1 DIO_ReadAll 5 times=0\n", "bad.txt:2: count 0 is outside 1..4294967295"},
    {"a cable from a board to itself", "board 1 test\ncable-boards 1 1\n",
     "bad.txt:2: a cable joins two different boards, not slot 1 to itself"},
    {"a cable to an undeclared board", "board 1 test\ncable-boards 1 2\n",
     "bad.txt:2: slot 2 holds no board (declare it with 'board' first)"},
};

TEST(ScenarioParser, RefusesBadLinesNamingFileLineAndFault)
{
    for (const TBadScenario& row : BadScenarios) {
        SCOPED_TRACE(row.name);
        sim::TScenario scenario;
        std::string error;
        // The name passed in serves only as the prefix of the message; no such file is opened.
        EXPECT_FALSE(sim::ParseScenario(row.text, "bad.txt", scenario, error));
        EXPECT_EQ(error, row.error);
    }
}

// Each directive with all its words; `required` of them (the name included) cannot be left out.
struct TDirectiveCase {
    const char* line;
    size_t required;
};

// Each line must be valid after a reference board in slot 0 and a test board in slot 1. The board
// directive itself therefore uses slot 2, because a slot cannot be declared twice.
const TDirectiveCase DirectiveCases[] = {
    {"timing instant", 2},
    {"board 2 test pid=800D fifo=4096 old", 3},
    {"stuck 1 5 high", 4},
    {"cable 3 open", 3},
    {"cable 3 short 4", 4},
    {"stream-stuck 1 3 low", 4},
    {"stream-stuck 1 3 invert", 4},
    {"fail 1 DIO_ReadAll 31 from=2 times=3", 4},
    {"fail-after 1 DIO_StreamFrame 31 from=2 times=3", 4},
    {"unplug 1 DIO_ReadAll 7", 4},
    {"short-read 1 1000", 3},
    {"zero-reads 1 2", 3},
    {"overlong-read 1 9000", 3},
    {"lockup 1 DIO_StreamFrame from=2 times=1 release=stream", 3},
    {"stall 1 DIO_StreamFrame 20 from=2 times=1", 4},
    {"read-timeout 50", 2},
    {"eeprom-match 57", 2},
    {"cable-boards 0 1", 3},
};

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Puts one space between words. An empty word leaves only an extra space, which Split and the
// parser's word reading would not see as a word.
std::string Join(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

TEST(ScenarioParser, RefusesEveryDirectiveWithAWordMissingExtraOrMalformed)
{
    const std::string boards = "board 0 reference\nboard 1 test\n";
    for (const TDirectiveCase& row : DirectiveCases) {
        std::vector<std::string> words = Split(row.line);
        std::vector<std::string> variants;
        // Index 0 is the directive's name and stays. Only required words are dropped, since a line
        // without an optional word is still valid: "stuck 1 5 high" gives three variants, each one
        // word short.
        for (size_t i = 1; i < row.required; ++i) {
            std::vector<std::string> missing = words;
            missing.erase(missing.begin() + std::ptrdiff_t(i));
            variants.push_back(Join(missing));
        }
        variants.push_back(std::string(row.line) + " extra");
        for (size_t i = 1; i < words.size(); ++i)
            for (const char* bad : {"", "?!", "-1", "99999999999999999999"}) {
                std::vector<std::string> malformed = words;
                std::string& word = malformed[i];
                size_t equals = word.find('=');
                // For a key=value word only the value is spoiled, so "from=2" becomes "from=",
                // "from=?!" and so on, and the fault lies in the value, not in an unknown key.
                word = equals == std::string::npos ? bad : word.substr(0, equals + 1) + bad;
                // Blanking a plain word is the same as leaving it out, which is valid for an
                // optional one such as "old", so that variant is skipped. A key with nothing after
                // its "=" is kept as malformed.
                if (*bad || equals != std::string::npos)
                    variants.push_back(Join(malformed));
            }
        sim::TScenario scenario;
        std::string error;
        // The untouched line must parse first; otherwise the refusals below could come from the
        // line itself and prove nothing.
        ASSERT_TRUE(sim::ParseScenario(boards + row.line, "bad.txt", scenario, error)) << row.line << ": " << error;
        for (const std::string& variant : variants) {
            SCOPED_TRACE(variant);
            EXPECT_FALSE(sim::ParseScenario(boards + variant + "\n", "bad.txt", scenario, error));
            // rfind with position 0 can match only at the start, so this tests that the message
            // begins with the prefix.
            EXPECT_EQ(error.rfind("bad.txt:3: ", 0), 0u) << error;
        }
    }
}

TEST(ScenarioParser, ReadsEveryDirective)
{
    const char* text = R"(
        timing instant            # comment after a directive
        board 0 reference pid=0x800F fifo=4096 old
        board 3 test pid=800D
        stuck 3 5 high
        stuck 3 6 low
        stuck 3 7 invert
        cable 9 open
        cable 10 short 11
        stream-stuck 3 15 high
        stream-stuck 3 14 low
        stream-stuck 3 13 invert
        fail 3 DIO_WriteAll 4294967295 from=2 times=3
        fail-after 0 DIO_StreamFrame 31 from=5 times=1
        unplug 0 DIO_ReadAll 7
        short-read 3 1000
        zero-reads 3 2
        overlong-read 0 9000
        lockup 3 DIO_StreamFrame from=2
        lockup 0 DIO_StreamOpen times=2 release=reload
        stall 3 DIO_StreamFrame 40 from=3 times=2
        cable-boards 3 0
        eeprom-match 57
    )";
    sim::TScenario s;
    std::string error;
    ASSERT_TRUE(sim::ParseScenario(text, "all.txt", s, error)) << error;
    EXPECT_FALSE(s.Realistic);
    // Boards are held in the order declared, so index 1 is the board in slot 3.
    ASSERT_EQ(s.Boards.size(), 2u);
    const sim::TBoardSetup& ref = s.Boards[0];
    const sim::TBoardSetup& test = s.Boards[1];
    EXPECT_TRUE(ref.Reference && ref.Old);
    EXPECT_EQ(ref.Fifo(), 4096u);
    EXPECT_EQ(test.ProductId, 0x800Du);
    // No fifo= was given for this board, so Fifo() supplies a size itself; the other board returns
    // the 4096 it was given.
    EXPECT_EQ(test.Fifo(), 8192u);
    EXPECT_EQ(test.StuckHigh, 1u << 5);
    EXPECT_EQ(test.StuckLow, 1u << 6);
    EXPECT_EQ(test.Inverted, 1u << 7);
    EXPECT_EQ(s.CableOpen, 1u << 9);
    ASSERT_EQ(s.CableShorts.size(), 1u);
    // Stream masks have one bit per line: bit 15 is 0x8000, bit 14 is 0x4000 and bit 13 is 0x2000.
    EXPECT_EQ(test.StreamStuckHigh, 0x8000);
    EXPECT_EQ(test.StreamStuckLow, 0x4000);
    EXPECT_EQ(test.StreamInverted, 0x2000);
    ASSERT_EQ(test.Failures.size(), 1u);
    // The largest 32-bit value, to show that a result code is kept whole.
    EXPECT_EQ(test.Failures[0].Code, 4294967295u);
    // Calls count from 1, and from=2 times=3 covers calls 2, 3 and 4, so 1 and 5 fall outside.
    EXPECT_FALSE(test.Failures[0].Matches(sim::TFunction::WriteAll, 1));
    EXPECT_TRUE(test.Failures[0].Matches(sim::TFunction::WriteAll, 4));
    EXPECT_FALSE(test.Failures[0].Matches(sim::TFunction::WriteAll, 5));
    EXPECT_TRUE(ref.Failures.empty());
    ASSERT_EQ(ref.LateFailures.size(), 1u);
    EXPECT_EQ(ref.LateFailures[0].Code, 31u);
    EXPECT_TRUE(ref.LateFailures[0].Matches(sim::TFunction::StreamFrame, 5));
    EXPECT_FALSE(ref.LateFailures[0].Matches(sim::TFunction::StreamFrame, 6));
    EXPECT_EQ(ref.Unplugs[0].From, 7u);
    EXPECT_EQ(*test.ShortReadBytes, 1000u);
    EXPECT_EQ(test.ZeroReads, 2u);
    EXPECT_EQ(*ref.OverlongReadBytes, 9000u);
    EXPECT_EQ(test.Lockups[0].From, 2u);
    // The directive gave no release=, so Close is the default.
    EXPECT_EQ(test.Lockups[0].Release, sim::TRelease::Close);
    EXPECT_EQ(ref.Lockups[0].Times, 2u);
    EXPECT_EQ(ref.Lockups[0].Release, sim::TRelease::Reload);
    ASSERT_EQ(test.Stalls.size(), 1u);
    EXPECT_EQ(test.Stalls[0].StallMs, 40u);
    // from=3 times=2 covers calls 3 and 4, so call 5 no longer stalls.
    EXPECT_TRUE(test.Stalls[0].Matches(sim::TFunction::StreamFrame, 4));
    EXPECT_FALSE(test.Stalls[0].Matches(sim::TFunction::StreamFrame, 5));
    EXPECT_EQ(*s.EepromMatchAnswer, 57);
    // The ends keep the order in which the directive names them, 3 before 0.
    EXPECT_EQ(s.CableEnds(), std::make_pair(3, 0));
}

TEST(ScenarioParser, BuiltinScenariosAreValid)
{
    for (const char* name : {"good-pair", "no-boards", "reference-only", "test-only",
                             "two-test-boards", "stuck-bit", "unplug-first-pass", "reader-lockup",
                             "fifo-mismatch", "stream-stuck-bit", "old-board"}) {
        SCOPED_TRACE(name);
        const char* text = sim::BuiltinScenario(name);
        ASSERT_NE(text, nullptr);
        sim::TScenario scenario;
        std::string error;
        EXPECT_TRUE(sim::ParseScenario(text, name, scenario, error)) << error;
    }
}

TEST(ScenarioLoading, AFaultyScenarioLeavesNoBoards)
{
    ASSERT_TRUE(sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\n"));
    // GetDevices answers with one bit per occupied slot, so boards in slots 0 and 1 give 0b11.
    ASSERT_EQ(GetDevices(), 0b11u);

    QTemporaryDir dir;
    std::string path = dir.filePath("faulty.txt").toStdString();
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // LoadScenario reads it.
    std::ofstream(path) << "board 0 reference\nboard 99 test\n";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sim::LoadScenario(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tolvex simulator: " + path + ":2: slot 99 is outside 0..31; presenting no boards.\n");
    // Neither the valid first line of the faulty file nor the boards loaded earlier remain: a
    // refused scenario leaves nothing plugged in.
    EXPECT_EQ(GetDevices(), 0u);
    EXPECT_EQ(GetDeviceByEEPROMData(0, 0, nullptr), -1);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(sim::LoadScenario(dir.filePath("missing.txt").toStdString()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("missing.txt: no built-in scenario"),
              std::string::npos);
    EXPECT_EQ(GetDevices(), 0u);

    // A refusal does not block later loads: the built-in name brings up three boards, in slots 0
    // to 2.
    EXPECT_TRUE(sim::LoadScenario("two-test-boards"));
    EXPECT_EQ(GetDevices(), 0b111u);
}

}  // namespace
