#pragma once

#include "boardset.h"
#include "guardedlibrary.h"

#include <cstdint>

namespace procedures {

// The bytes a reference board carries at EEPROM addresses 0 to 3: the station's one setting.
constexpr uint8_t RefMarker[4] = {'B', 'R', 'S', 'C'};

// One enumeration of the device library: closes every index, then finds the reference board by
// its marker and the board under test by its product ID. TestIndex is ManyBoards when more than
// one board could be under test; the capabilities stay as they were when none is found.
void DetectBoards(board::TGuardedLibrary& library, board::TBoardSet& boards);

}  // namespace procedures
