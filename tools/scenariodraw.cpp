#include "scenariodraw.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <vector>

namespace tools {

namespace {

constexpr uint32_t LargeFifoPid = 0x800C;
constexpr uint32_t ReceiveOnlyPid = 0x800D;  // cannot send a stream
constexpr uint32_t SendOnlyPid = 0x800E;     // cannot receive a stream
constexpr int Slots = 32;
constexpr int SlowPassWrites = 640;
constexpr int FrameBytes = 2048;  // what a fast test's reader asks for at a time
constexpr int DefaultReadTimeoutMs = 1000;          // WriteAll or ReadAll calls of one board in a run

// The calls whose failure a run always reports and counts.
constexpr std::array<const char*, 7> CheckedFunctions = {
    "DIO_ConfigureEx", "DIO_WriteAll", "DIO_ReadAll", "DIO_StreamOpen",
    "DIO_StreamClose", "DIO_StreamSetClocks", "DIO_StreamFrame"};
constexpr std::array<const char*, 9> BoardFunctions = {
    "TOLVEX_CloseDevice", "QueryDeviceInfo", "DIO_ConfigureEx", "DIO_WriteAll", "DIO_ReadAll",
    "DIO_StreamOpen", "DIO_StreamClose", "DIO_StreamSetClocks", "DIO_StreamFrame"};
constexpr std::array<uint32_t, 6> Codes = {1, 31, 87, 995, 1167, 4294967295u};
constexpr std::array<const char*, 3> Releases = {"close", "stream", "reload"};

class TDraw {
public:
    explicit TDraw(uint64_t seed) : random_(seed) {}

    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool Chance(int percent) { return Int(1, 100) <= percent; }
    template <typename T, size_t N>
    const T& Pick(const std::array<T, N>& items) { return items[size_t(Int(0, int(N) - 1))]; }

private:
    std::mt19937_64 random_;
};

// The bench as drawn so far, and what the faults on it mean for the verdict.
class TBench {
public:
    TBench(TDraw& draw, double timeScale) : draw_(draw), timeScale_(timeScale) {}

    void Boards(TDrawnBench& bench)
    {
        ref_ = draw_.Int(0, Slots - 1);
        do
            test_ = draw_.Int(0, Slots - 1);
        while (test_ == ref_);
        testPid_ = 0x800C + uint32_t(draw_.Int(0, 3));
        bool old = draw_.Chance(10);
        lines_ << "timing instant\n";
        ReadTimeout(DefaultReadTimeoutMs);
        lines_ << "board " << ref_ << " reference" << (draw_.Chance(20) ? " pid=800C" : "") << "\n";
        lines_ << "board " << test_ << " test pid=" << std::hex << std::uppercase << testPid_ << std::dec
               << (old ? " old" : "") << "\n";

        int kind = draw_.Int(1, 10);
        bench.Kind = kind <= 6 ? TRunKind::Full : kind == 7 ? TRunKind::Old : TRunKind::Single;
        bench.SingleTest = draw_.Int(0, 3);
        bool canWrite = testPid_ != ReceiveOnlyPid;
        bool canRead = testPid_ != SendOnlyPid;
        for (int n = 0; n < 4; ++n) {
            bool runs = (n < 2 ? canWrite : canRead) &&
                        (bench.Kind != TRunKind::Single || n == bench.SingleTest);
            if (runs)
                (n < 2 ? refReads_ : testReads_) = true;
        }
        // An old board read as a current one, or a current one read as old, fails its streams.
        if (old != (bench.Kind == TRunKind::Old) && (refReads_ || testReads_))
            Visible();
    }

    // One fault or bench variation, drawn from every directive of the scenario language.
    void Fault()
    {
        int board = draw_.Chance(50) ? ref_ : test_;
        switch (draw_.Int(0, 14)) {
        case 0:
            lines_ << "stuck " << board << " " << draw_.Int(0, 31) << " "
                   << Pick3("high", "low", "invert") << "\n";
            return Visible();
        case 1:
            openLines_.push_back(draw_.Int(0, 31));
            lines_ << "cable " << openLines_.back() << " open\n";
            return;  // seen unless a short hides it: decided once the bench is drawn
        case 2: {
            int bit = draw_.Int(0, 31);
            int other = (bit + draw_.Int(1, 31)) % 32;
            shortedLines_.push_back(bit);
            shortedLines_.push_back(other);
            lines_ << "cable " << bit << " short " << other << "\n";
            // Both boards read the shorted lines through the same net, so the loopback, which
            // compares what arrives with what the driver reads back, cannot tell.
            return Other();
        }
        case 3:
            lines_ << "stream-stuck " << board << " " << draw_.Int(0, 15) << " "
                   << Pick3("high", "low", "invert") << "\n";
            return Reads(board) ? Visible() : Benign();
        case 4:
            return Fail(board);
        case 5:
            return Unplug(board);
        case 6:
            return Lockup(board);
        case 7: {
            int bytes = 2 * draw_.Int(1, 2048);
            lines_ << "short-read " << board << " " << bytes << "\n";
            if (bytes < FrameBytes)
                shortReads_.push_back(board);
            return Benign();
        }
        case 8:
            lines_ << "zero-reads " << board << " " << draw_.Int(1, 5) << "\n";
            return Benign();
        case 9:
            lines_ << "overlong-read " << board << " " << draw_.Int(2048, 65536) << "\n";
            // A read that comes back early, its time-out passed on a busy machine, is then
            // taken as a whole frame: the words it did not move fail the test.
            if (Reads(board))
                overlongReads_.push_back(board);
            return Reads(board) ? Other() : Benign();
        case 10:
            lines_ << "stall " << board << " " << draw_.Pick(BoardFunctions) << " " << draw_.Int(1, 30)
                   << " from=" << draw_.Int(1, 20) << " times=" << draw_.Int(1, 3) << "\n";
            return Benign();
        case 11:
            ReadTimeout(draw_.Int(50, 2000));
            return Benign();
        case 12:
            return ExtraDevice();
        case 13:
            // A FIFO of another size only warns; the verdict stays.
            lines_ << "board " << FreeSlot() << " test pid=1234 fifo=" << 512 * draw_.Int(1, 512) << "\n";
            return Benign();
        default:
            lines_ << "eeprom-match " << draw_.Int(0, 40) << "\n";
            return Other();
        }
    }

    void Finish(TDrawnBench& bench)
    {
        for (int line : openLines_) {
            if (Contains(shortedLines_, line))
                Other();
            else
                Visible();
        }
        // Every read moves less than a frame and reports more: each frame ends with words missing.
        for (int board : overlongReads_)
            if (Contains(shortReads_, board))
                Visible();
        bench.Scenario = lines_.str();
        if (visible_) {
            bench.Expect = TExpect::NotPass;
            bench.Class = "visible fault";
        } else if (other_) {
            bench.Expect = TExpect::Any;
            bench.Class = "other fault";
        } else {
            bench.Expect = TExpect::Pass;
            bench.Class = benign_ ? "benign" : "good";
        }
    }

private:
    void ReadTimeout(int stationMs)
    {
        lines_ << "read-timeout " << std::max(1, int(stationMs / timeScale_)) << "\n";
    }

    static bool Contains(const std::vector<int>& items, int item)
    {
        return std::find(items.begin(), items.end(), item) != items.end();
    }
    bool Reads(int board) const { return board == ref_ ? refReads_ : testReads_; }

    void Visible() { visible_ = true; }
    void Benign() { benign_ = true; }
    void Other() { other_ = true; }

    const char* Pick3(const char* a, const char* b, const char* c)
    {
        int i = draw_.Int(0, 2);
        return i == 0 ? a : i == 1 ? b : c;
    }

    int FreeSlot()
    {
        for (;;) {
            int slot = draw_.Int(0, Slots - 1);
            if (std::find(used_.begin(), used_.end(), slot) == used_.end() && slot != ref_ && slot != test_) {
                used_.push_back(slot);
                return slot;
            }
        }
    }

    // A failing call from the first on is seen when the run checks that call; later ones may be.
    // Whether the call did its work before it failed makes no difference to that.
    void Fail(int board)
    {
        const char* function = draw_.Pick(BoardFunctions);
        lines_ << (draw_.Chance(30) ? "fail-after " : "fail ") << board << " " << function << " "
               << draw_.Pick(Codes);
        if (draw_.Chance(50)) {
            lines_ << " from=" << draw_.Int(2, 700);
            if (draw_.Chance(50))
                lines_ << " times=" << draw_.Int(1, 5);
            lines_ << "\n";
            return Other();
        }
        lines_ << "\n";
        Classify(board, function);
    }

    void Unplug(int board)
    {
        const char* function = draw_.Pick(BoardFunctions);
        bool slowPass = std::string(function) == "DIO_WriteAll" || std::string(function) == "DIO_ReadAll";
        int call = slowPass ? draw_.Int(1, SlowPassWrites) : draw_.Int(1, 20);
        lines_ << "unplug " << board << " " << function << " " << call << "\n";
        if (slowPass)
            return Visible();
        Other();
    }

    void Lockup(int board)
    {
        const char* function = draw_.Pick(BoardFunctions);
        lines_ << "lockup " << board << " " << function;
        bool first = draw_.Chance(60);
        if (!first)
            lines_ << " from=" << draw_.Int(2, 700);
        if (draw_.Chance(30))
            lines_ << " times=" << draw_.Int(1, 3);
        lines_ << " release=" << draw_.Pick(Releases) << "\n";
        if (first)
            return Classify(board, function);
        Other();
    }

    // A call that fails or hangs from its first on.
    void Classify(int board, const std::string& function)
    {
        // Only the fast tests stream; a run whose board can do none of them never streams.
        bool streams = function == "DIO_StreamFrame" || function == "DIO_StreamSetClocks";
        if (streams && !refReads_ && !testReads_)
            return Other();
        if (std::find(CheckedFunctions.begin(), CheckedFunctions.end(), function) != CheckedFunctions.end())
            return Visible();
        // Detection never finds a board under test whose product ID it cannot read.
        if (function == "QueryDeviceInfo" && board == test_)
            return Visible();
        Other();
    }

    // A device on USB only, or a second board that could be under test.
    void ExtraDevice()
    {
        if (draw_.Chance(70)) {
            lines_ << "board " << FreeSlot() << " test pid=1234\n";
            return Benign();
        }
        lines_ << "board " << FreeSlot() << " test pid=800F\n";
        Visible();  // "(too many found)": no run
    }

    TDraw& draw_;
    double timeScale_;
    std::ostringstream lines_;
    std::vector<int> used_;
    std::vector<int> openLines_;
    std::vector<int> shortedLines_;
    std::vector<int> shortReads_;     // boards whose reads move less than a frame
    std::vector<int> overlongReads_;  // boards that read in this run and report more than they move
    int ref_ = 0;
    int test_ = 1;
    uint32_t testPid_ = LargeFifoPid;
    bool refReads_ = false;
    bool testReads_ = false;
    bool visible_ = false;
    bool benign_ = false;
    bool other_ = false;
};

}  // namespace

TDrawnBench DrawBench(uint64_t seed, double timeScale)
{
    TDraw draw(seed);
    TDrawnBench bench;
    TBench drawn(draw, timeScale);
    drawn.Boards(bench);
    // A third of the benches are good pairs; the rest carry one or two faults or variations.
    int faults = draw.Chance(33) ? 0 : draw.Int(1, 2);
    for (int i = 0; i < faults; ++i)
        drawn.Fault();
    drawn.Finish(bench);
    return bench;
}

}  // namespace tools
