/*
 * Turns scenario text into a TScenario, one directive per line. ParseScenario cuts the text into
 * lines, strips comments, splits each line into words and hands them to a TParser, which fills a
 * private TScenario. Helpers report a fault by throwing TFault, which the line loop turns into an
 * error with source and line number. Directives that name a slot need its board declared on an
 * earlier line. The small methods at the end answer questions about a parsed scenario, such as
 * whether a rule covers a call.
 */
#include "scenario.h"

#include <array>
#include <charconv>
#include <sstream>

namespace sim {

namespace {

// The order must follow TFunction, because the position is cast to the enum and back. An entry
// left out at the end would be a null pointer that the name comparison then reads.
constexpr std::array<const char*, FunctionCount> FunctionNames = {
    "TOLVEX_CloseDevice", "GetDevices",    "GetDeviceByEEPROMData", "QueryDeviceInfo",
    "DIO_ConfigureEx",    "DIO_WriteAll",  "DIO_ReadAll",           "DIO_StreamOpen",
    "DIO_StreamClose",    "DIO_StreamSetClocks", "DIO_StreamFrame",
};

constexpr uint32_t LargeFifoPid = 0x800C;
constexpr uint32_t LargeFifoBytes = 131072;
constexpr uint32_t SmallFifoBytes = 8192;
constexpr uint64_t MaxStallMs = 600000;

// Thrown only inside the parser, to carry a fault to the line loop.
struct TFault {
    // The text without source or line number; ParseScenario puts those in front.
    std::string What;
};

// Splits at any white space, so indentation, tabs and a carriage return at the line's end
// disappear. A blank line gives an empty list.
std::vector<std::string> Words(std::string_view line)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Reads an unsigned number and insists on the whole word: from_chars skips no blanks and takes no
// sign here, and the check of `end` rejects "12x". Overflow arrives as an error code and counts as
// malformed, while a readable number beyond min..max gets the range message. Both limits are
// allowed values.
uint64_t Number(const std::string& text, int base, uint64_t min, uint64_t max, const char* what)
{
    std::string_view digits = text;
    // from_chars does not know the 0x prefix, so it is removed first; a bare "0x" leaves no digits
    // and is malformed.
    if (base == 16 && (digits.starts_with("0x") || digits.starts_with("0X")))
        digits.remove_prefix(2);
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw TFault{"malformed " + std::string(what) + " '" + text + "'"};
    if (value < min || value > max)
        throw TFault{std::string(what) + " " + text + " is outside " + std::to_string(min) + ".." +
                     std::to_string(max)};
    return value;
}

TFunction Function(const std::string& name)
{
    for (int i = 0; i < FunctionCount; ++i)
        if (name == FunctionNames[i])
            return static_cast<TFunction>(i);
    throw TFault{"unknown function '" + name + "'"};
}

// Fault rules count the calls of one board, so the two functions that take no board index cannot
// carry one.
TFunction BoardFunction(const std::string& name)
{
    TFunction function = Function(name);
    if (function == TFunction::GetDevices || function == TFunction::GetDeviceByEEPROMData)
        throw TFault{name + " is not called with a board's index"};
    return function;
}

// Splits "key=value"; returns false when `word` has another key.
bool Option(const std::string& word, const char* key, std::string& value)
{
    std::string prefix = std::string(key) + "=";
    if (!word.starts_with(prefix))
        return false;
    value = word.substr(prefix.size());
    return true;
}

// Applies directives to a scenario it only refers to, so the scenario must outlive the parser. A
// directive that throws may leave that scenario half changed, which is why ParseScenario gives it
// a scratch one.
class TParser {
public:
    explicit TParser(TScenario& scenario) : scenario_(scenario) {}

    void Directive(const std::vector<std::string>& w)
    {
        // The caller skips empty lines, so there is at least one word here.
        const std::string& name = w[0];
        if (name == "timing")
            Timing(w);
        else if (name == "board")
            Board(w);
        else if (name == "stuck")
            Stuck(w);
        else if (name == "cable")
            Cable(w);
        else if (name == "stream-stuck")
            StreamStuck(w);
        else if (name == "fail")
            BoardAt(Arity(w, 4, 6)[1]).Failures.push_back(CodeRule(w));
        else if (name == "fail-after")
            BoardAt(Arity(w, 4, 6)[1]).LateFailures.push_back(CodeRule(w));
        else if (name == "unplug")
            Unplug(w);
        else if (name == "short-read")
            BoardAt(Arity(w, 3, 3)[1]).ShortReadBytes = BoardValue(w, 2, 1u << 30, "byte count");
        else if (name == "zero-reads")
            BoardAt(Arity(w, 3, 3)[1]).ZeroReads = BoardValue(w, 0, 1u << 30, "count");
        else if (name == "overlong-read")
            BoardAt(Arity(w, 3, 3)[1]).OverlongReadBytes = BoardValue(w, 0, UINT32_MAX, "byte count");
        else if (name == "lockup")
            Lockup(w);
        else if (name == "stall")
            Stall(w);
        else if (name == "cable-boards")
            CableBoards(w);
        else if (name == "read-timeout")
            scenario_.ReadTimeoutMs = uint32_t(Number(Arity(w, 2, 2)[1], 10, 0, 600000, "time-out"));
        else if (name == "eeprom-match")
            scenario_.EepromMatchAnswer = int32_t(int64_t(Number(Arity(w, 2, 2)[1], 10, 0, UINT32_MAX, "index")));
        else
            throw TFault{"unknown directive '" + name + "'"};
    }

private:
    // The limits count the directive's own name, so "timing instant" has two words. Handing back
    // the same list lets callers check and index in one expression, with the check sure to come
    // first.
    static const std::vector<std::string>& Arity(const std::vector<std::string>& w, size_t min, size_t max)
    {
        if (w.size() < min)
            throw TFault{"'" + w[0] + "' needs more words"};
        if (w.size() > max)
            throw TFault{"'" + w[0] + "' has too many words"};
        return w;
    }

    // The value of a "NAME SLOT VALUE" directive; checks the words before reading any.
    static uint32_t BoardValue(const std::vector<std::string>& w, uint64_t min, uint64_t max, const char* what)
    {
        // The cast loses nothing as long as `max` fits 32 bits, as it does for the callers here.
        return uint32_t(Number(Arity(w, 3, 3)[2], 10, min, max, what));
    }

    static int Slot(const std::string& text) { return int(Number(text, 10, 0, SlotCount - 1, "slot")); }

    // The reference points into the Boards vector, so it holds only until the next board is added;
    // callers use it up within one directive.
    TBoardSetup& BoardAt(const std::string& slotText)
    {
        int slot = Slot(slotText);
        for (TBoardSetup& board : scenario_.Boards)
            if (board.Slot == slot)
                return board;
        throw TFault{"slot " + slotText + " holds no board (declare it with 'board' first)"};
    }

    void Timing(const std::vector<std::string>& w)
    {
        const std::string& mode = Arity(w, 2, 2)[1];
        if (mode != "instant" && mode != "realistic")
            throw TFault{"timing must be 'instant' or 'realistic', not '" + mode + "'"};
        // A scenario without this directive keeps realistic timing; if it appears twice, the last
        // one counts.
        scenario_.Realistic = mode == "realistic";
    }

    void Board(const std::vector<std::string>& w)
    {
        // Name, slot and kind are required, which leaves room for three options.
        Arity(w, 3, 6);
        TBoardSetup board;
        board.Slot = Slot(w[1]);
        for (const TBoardSetup& other : scenario_.Boards)
            if (other.Slot == board.Slot)
                throw TFault{"slot " + w[1] + " already holds a board"};
        if (w[2] != "reference" && w[2] != "test")
            throw TFault{"board kind must be 'reference' or 'test', not '" + w[2] + "'"};
        board.Reference = w[2] == "reference";
        // The default depends on the kind, so it is set before the options, where pid= may replace
        // it.
        board.ProductId = board.Reference ? DefaultReferencePid : DefaultTestPid;
        for (size_t i = 3; i < w.size(); ++i) {
            std::string value;
            // The ID is read as hexadecimal with or without a prefix: pid=800E and pid=0x800E are
            // the same.
            if (Option(w[i], "pid", value))
                board.ProductId = uint32_t(Number(value, 16, 0, UINT32_MAX, "product ID"));
            else if (Option(w[i], "fifo", value))
                board.FifoBytes = uint32_t(Number(value, 10, 0, 1u << 30, "FIFO size"));
            else if (w[i] == "old")
                board.Old = true;
            else
                throw TFault{"unknown board option '" + w[i] + "'"};
        }
        // Added only after every word has been accepted, so no later directive can find an
        // incomplete board.
        scenario_.Boards.push_back(board);
    }

    // Each directive adds one bit to a mask, so several lines build up. Bit 3 "high" sets 0x8 in
    // StuckHigh. The three masks are independent and one bit may be in more than one of them; the
    // simulator applies high, then low, then invert.
    void Stuck(const std::vector<std::string>& w)
    {
        TBoardSetup& board = BoardAt(Arity(w, 4, 4)[1]);
        uint32_t bit = 1u << Number(w[2], 10, 0, 31, "bit");
        if (w[3] == "high")
            board.StuckHigh |= bit;
        else if (w[3] == "low")
            board.StuckLow |= bit;
        else if (w[3] == "invert")
            board.Inverted |= bit;
        else
            throw TFault{"stuck takes 'high', 'low' or 'invert', not '" + w[3] + "'"};
    }

    // The word count is part of each form: "cable 3 open" has three words and "cable 3 short 5"
    // four, so a surplus or missing second bit is a fault.
    void Cable(const std::vector<std::string>& w)
    {
        Arity(w, 3, 4);
        int bit = int(Number(w[1], 10, 0, 31, "bit"));
        if (w[2] == "open" && w.size() == 3)
            scenario_.CableOpen |= 1u << bit;
        else if (w[2] == "short" && w.size() == 4)
            scenario_.CableShorts.push_back({bit, int(Number(w[3], 10, 0, 31, "bit"))});
        else
            throw TFault{"cable takes 'BIT open' or 'BIT short BIT2'"};
    }

    void StreamStuck(const std::vector<std::string>& w)
    {
        TBoardSetup& board = BoardAt(Arity(w, 4, 4)[1]);
        // Stream words have 16 bits, so the highest bit is 15, which gives 0x8000 and still fits
        // the cast.
        auto bit = uint16_t(1u << Number(w[2], 10, 0, 15, "stream bit"));
        if (w[3] == "high")
            board.StreamStuckHigh |= bit;
        else if (w[3] == "low")
            board.StreamStuckLow |= bit;
        else if (w[3] == "invert")
            board.StreamInverted |= bit;
        else
            throw TFault{"stream-stuck takes 'high', 'low' or 'invert', not '" + w[3] + "'"};
    }

    // Reads the from= and times= options of a call rule; false for any other word.
    static bool CallOption(const std::string& word, TCallRule& rule)
    {
        std::string value;
        if (Option(word, "from", value))
            rule.From = uint32_t(Number(value, 10, 1, UINT32_MAX, "call number"));
        else if (Option(word, "times", value))
            rule.Times = uint32_t(Number(value, 10, 1, UINT32_MAX, "count"));
        else
            return false;
        return true;
    }

    // The rule of a "NAME SLOT FUNCTION CODE [from=N] [times=K]" directive; the words are checked.
    static TCallRule CodeRule(const std::vector<std::string>& w)
    {
        TCallRule rule;
        rule.Function = BoardFunction(w[2]);
        rule.Code = uint32_t(Number(w[3], 10, 1, UINT32_MAX, "result code"));
        // Options start at the fifth word in either order; the limit of six words leaves room for
        // one from= and one times=.
        for (size_t i = 4; i < w.size(); ++i)
            if (!CallOption(w[i], rule))
                throw TFault{"unknown " + w[0] + " option '" + w[i] + "'"};
        return rule;
    }

    void Stall(const std::vector<std::string>& w)
    {
        TBoardSetup& board = BoardAt(Arity(w, 4, 6)[1]);
        TCallRule rule;
        rule.Function = BoardFunction(w[2]);
        // The lower limit is 1 because a StallMs of 0 means no stall in the fault decision.
        rule.StallMs = uint32_t(Number(w[3], 10, 1, MaxStallMs, "stall time"));
        for (size_t i = 4; i < w.size(); ++i)
            if (!CallOption(w[i], rule))
                throw TFault{"unknown stall option '" + w[i] + "'"};
        board.Stalls.push_back(rule);
    }

    void Unplug(const std::vector<std::string>& w)
    {
        TBoardSetup& board = BoardAt(Arity(w, 4, 4)[1]);
        TCallRule rule;
        rule.Function = BoardFunction(w[2]);
        rule.From = uint32_t(Number(w[3], 10, 1, UINT32_MAX, "call number"));
        // With Times at 1 the rule fits exactly one call: "unplug 2 DIO_ReadAll 5" acts on the
        // fifth ReadAll of slot 2 and on no other.
        rule.Times = 1;
        board.Unplugs.push_back(rule);
    }

    // Overrides the automatic choice of cable ends. The order is kept, so the first slot named
    // becomes end 0. Both boards must already be declared, whatever their kind.
    void CableBoards(const std::vector<std::string>& w)
    {
        Arity(w, 3, 3);
        int first = BoardAt(w[1]).Slot;
        int second = BoardAt(w[2]).Slot;
        if (first == second)
            throw TFault{"a cable joins two different boards, not slot " + w[1] + " to itself"};
        scenario_.CableBoards = {first, second};
    }

    // Without release= the rule keeps its default, so closing the device frees the call. The
    // options may come in any order after the function name.
    void Lockup(const std::vector<std::string>& w)
    {
        TBoardSetup& board = BoardAt(Arity(w, 3, 6)[1]);
        TCallRule rule;
        rule.Function = BoardFunction(w[2]);
        for (size_t i = 3; i < w.size(); ++i) {
            std::string value;
            // CallOption takes from= and times=; what it leaves must be release= or it is a fault.
            if (CallOption(w[i], rule))
                continue;
            if (!Option(w[i], "release", value))
                throw TFault{"unknown lockup option '" + w[i] + "'"};
            if (value == "close")
                rule.Release = TRelease::Close;
            else if (value == "stream")
                rule.Release = TRelease::Stream;
            else if (value == "reload")
                rule.Release = TRelease::Reload;
            else
                throw TFault{"lockup release must be 'close', 'stream' or 'reload', not '" + value + "'"};
        }
        board.Lockups.push_back(rule);
    }

    TScenario& scenario_;
};

}  // namespace

const char* FunctionName(TFunction function) { return FunctionNames[static_cast<int>(function)]; }

bool TCallRule::Matches(TFunction function, uint32_t callNumber) const
{
    // From 3 with Times 2 covers calls 3 and 4: 4 - 3 = 1 is below 2, while 5 - 3 = 2 is not.
    // Comparing the difference avoids the overflow that From + Times could have, and the test
    // against From before it keeps the subtraction from wrapping.
    return function == Function && callNumber >= From && (Times == 0 || callNumber - From < Times);
}

std::pair<int, int> TScenario::CableEnds() const
{
    if (CableBoards)
        return *CableBoards;
    // Takes the first board of each kind in the order the scenario declares them; further boards
    // stay off the cable.
    int reference = -1;
    int test = -1;
    for (const TBoardSetup& board : Boards) {
        if (board.Reference && reference < 0)
            reference = board.Slot;
        else if (!board.Reference && test < 0)
            test = board.Slot;
    }
    return {reference, test};
}

uint32_t TBoardSetup::Fifo() const
{
    // Tests whether a size was given, not its value, so fifo=0 really means an empty FIFO.
    if (FifoBytes)
        return *FifoBytes;
    return ProductId == LargeFifoPid ? LargeFifoBytes : SmallFifoBytes;
}

bool ParseScenario(std::string_view text, const std::string& sourceName, TScenario& scenario,
                   std::string& error)
{
    // Filled apart from the caller's scenario, which therefore stays untouched when a line is
    // faulty.
    TScenario parsed;
    TParser parser(parsed);
    int lineNumber = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; emptying the text then ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        // Everything from '#' on is a comment. Without one, find gives npos and substr keeps the
        // whole line.
        line = line.substr(0, line.find('#'));
        std::vector<std::string> words = Words(line);
        if (words.empty())
            continue;
        try {
            parser.Directive(words);
        } catch (const TFault& fault) {
            // Parsing stops at the first fault, so only one is reported.
            error = sourceName + ":" + std::to_string(lineNumber) + ": " + fault.What;
            return false;
        }
    }
    scenario = std::move(parsed);
    return true;
}

}  // namespace sim
