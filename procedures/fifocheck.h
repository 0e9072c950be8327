#pragma once

#include "testrun.h"

#include <cstdint>

namespace procedures {

// Measures how many bytes the stream path between the boards holds and warns when the board
// under test's FIFO differs from what its product ID promises. Changes no verdict.
void CheckFifoSizes(TStation& station, int32_t readerIndex, int32_t writerIndex);

// What a board's product ID promises: 131072 bytes for 0x800C, else 8192.
int32_t ExpectedFifoBytes(board::TBoardOps& ops, int32_t index);

}  // namespace procedures
