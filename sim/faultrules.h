#pragma once

#include "scenario.h"

#include <cstdint>
#include <optional>

namespace sim {

// What the scenario's fault rules make of one call of a board.
struct TFaultDecision {
    uint32_t StallMs = 0;               // wait this long first
    bool Unplug = false;                // the board is pulled out at this call
    uint32_t FailCode = 0;              // non-zero: the call fails with this code
    std::optional<TRelease> Lockup;     // the call blocks until this releases it
    uint32_t LateFailCode = 0;          // non-zero: a call that went through returns this code
};

// The first matching rule of each kind decides; `call` counts this call (1 for the first).
TFaultDecision DecideFaults(const TBoardSetup& setup, TFunction function, uint32_t call);

}  // namespace sim
