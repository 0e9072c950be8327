#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The device-library functions, for fault rules and call counting.
enum class TFunction {
    CloseDevice,
    GetDevices,
    GetDeviceByEEPROMData,
    QueryDeviceInfo,
    ConfigureEx,
    WriteAll,
    ReadAll,
    StreamOpen,
    StreamClose,
    StreamSetClocks,
    StreamFrame,
};
constexpr int FunctionCount = 11;

const char* FunctionName(TFunction function);

constexpr int SlotCount = 32;
constexpr uint32_t DefaultReferencePid = 0x800F;
constexpr uint32_t DefaultTestPid = 0x800C;

// What releases a locked-up call.
enum class TRelease {
    Close,   // closing the device
    Stream,  // opening or closing the board's stream, or closing the device
    Reload,  // nothing but loading another scenario: a call that never returns
};

// A call rule: from the From-th call of Function on, for Times calls (0: for ever).
struct TCallRule {
    TFunction Function = TFunction::CloseDevice;
    uint32_t From = 1;
    uint32_t Times = 0;
    uint32_t Code = 0;                       // fail, fail-after: the result to return
    TRelease Release = TRelease::Close;      // lockup
    uint32_t StallMs = 0;                    // stall

    bool Matches(TFunction function, uint32_t callNumber) const;
    bool operator==(const TCallRule&) const = default;
};

struct TBoardSetup {
    int Slot = 0;
    bool Reference = false;
    uint32_t ProductId = DefaultTestPid;
    std::optional<uint32_t> FifoBytes;  // unset: what the product ID promises
    bool Old = false;

    // Static inputs as this board reads them.
    uint32_t StuckHigh = 0;
    uint32_t StuckLow = 0;
    uint32_t Inverted = 0;

    // Stream words this board receives.
    uint16_t StreamStuckHigh = 0;
    uint16_t StreamStuckLow = 0;
    uint16_t StreamInverted = 0;

    std::vector<TCallRule> Failures;  // Code: the result to return
    std::vector<TCallRule> LateFailures;  // the call does its work, then returns Code
    std::vector<TCallRule> Unplugs;   // From: the call that pulls the board out; Times 1
    std::vector<TCallRule> Lockups;
    std::vector<TCallRule> Stalls;

    std::optional<uint32_t> ShortReadBytes;
    uint32_t ZeroReads = 0;
    std::optional<uint32_t> OverlongReadBytes;

    uint32_t Fifo() const;
    bool operator==(const TBoardSetup&) const = default;
};

struct TCableShort {
    int Bit = 0;
    int Bit2 = 0;
    bool operator==(const TCableShort&) const = default;
};

struct TScenario {
    bool Realistic = true;
    std::vector<TBoardSetup> Boards;
    uint32_t CableOpen = 0;
    std::vector<TCableShort> CableShorts;
    std::optional<int32_t> EepromMatchAnswer;  // overrides what GetDeviceByEEPROMData finds
    uint32_t ReadTimeoutMs = 1000;  // how long a stream read waits for words that do not come
    std::optional<std::pair<int, int>> CableBoards;  // unset: the reference and the first test board

    // The slots the cable joins (-1 where that end has no board), in the order given.
    std::pair<int, int> CableEnds() const;
};

// Parses scenario text. On a fault returns false with `error` naming source, line and fault.
bool ParseScenario(std::string_view text, const std::string& sourceName, TScenario& scenario,
                   std::string& error);

}  // namespace sim
