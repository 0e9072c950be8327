#pragma once

#include <cstdint>

namespace board {

// Device indices are 0..31; these two values below 0 mean something of their own.
constexpr int32_t NoBoard = -1;
constexpr int32_t ManyBoards = -3;  // only inside a detection pass: more than one candidate
constexpr int32_t DeviceSlots = 32;

// Where detection found the two boards, and what the board under test can do.
struct TBoardSet {
    int32_t RefIndex = NoBoard;
    int32_t TestIndex = NoBoard;
    bool TestCanRead = false;   // can receive a stream: product ID is not 0x800E
    bool TestCanWrite = false;  // can send a stream: product ID is not 0x800D
};

}  // namespace board
