#pragma once

#include "scenario.h"

#include <cstdint>
#include <vector>

namespace sim {

// How one board drives its 32 static pins.
struct TDrive {
    bool Driving = false;  // plugged in and not tristated
    uint8_t OutMask = 0;   // bit p: port p (pins 8p to 8p+7) is an output
    uint32_t Word = 0xFFFFFFFF;

    bool Drives(int pin) const;
};

// The static pins of the two boards on the cable: pin k of one end joined to pin k of the other,
// with pull-ups. A net reads 1 unless a driver pulls it low (the AND of its drivers).
class TStaticPins {
public:
    static constexpr int PinCount = 32;

    TStaticPins(uint32_t openLines, const std::vector<TCableShort>& shorts);

    // The pins as end `side` (0 or 1) of the cable sees them; `other` is the other end's drive.
    uint32_t Seen(int side, const TDrive& self, const TDrive& other) const;
    // A board on no cable sees only itself.
    static uint32_t SeenAlone(const TDrive& self);
    // Cable lines (numbered as pins of end 0) whose net is driven at both levels at once.
    uint32_t Fights(const TDrive& end0, const TDrive& end1) const;

private:
    static constexpr int NodeCount = 2 * PinCount;  // node side * 32 + k: pin k of end `side`

    // Per node, the level its net takes, and whether drivers disagree there.
    void Levels(const TDrive& end0, const TDrive& end1, uint8_t* level, bool* fight) const;

    int root_[NodeCount];
};

}  // namespace sim
