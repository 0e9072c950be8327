/*
 * Works out which static pins are tied together and what level each one shows. The constructor
 * merges the 64 pin nodes into nets with a union-find and keeps each node's root. Levels then
 * collects both boards' drives per root, and Seen and Fights pack its result into 32-bit words.
 * The nets stay fixed after construction.
 */
#include "staticpins.h"

#include <numeric>

namespace sim {

namespace {

constexpr int PortBits = 8;

int Find(int* parent, int node)
{
    // Points visited nodes at their grandparent, which keeps later walks short; a root is its own
    // parent.
    while (parent[node] != node)
        node = parent[node] = parent[parent[node]];
    return node;
}

}  // namespace

bool TDrive::Drives(int pin) const { return Driving && (OutMask & (1u << (pin / PortBits))); }

TStaticPins::TStaticPins(uint32_t openLines, const std::vector<TCableShort>& shorts)
{
    int parent[NodeCount];
    std::iota(parent, parent + NodeCount, 0);
    auto join = [&](int a, int b) { parent[Find(parent, a)] = Find(parent, b); };
    for (int k = 0; k < PinCount; ++k)
        if (!(openLines & (1u << k)))
            join(k, PinCount + k);
    for (const TCableShort& line : shorts) {
        join(line.Bit, line.Bit2);
        join(PinCount + line.Bit, PinCount + line.Bit2);
    }
    for (int node = 0; node < NodeCount; ++node)
        root_[node] = Find(parent, node);
}

void TStaticPins::Levels(const TDrive& end0, const TDrive& end1, uint8_t* level, bool* fight) const
{
    bool high[NodeCount] = {};
    bool low[NodeCount] = {};
    const TDrive* ends[] = {&end0, &end1};
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < PinCount; ++k)
            if (ends[side]->Drives(k))
                ((ends[side]->Word >> k) & 1 ? high : low)[root_[side * PinCount + k]] = true;
    for (int node = 0; node < NodeCount; ++node) {
        int root = root_[node];
        level[node] = low[root] ? 0 : 1;
        fight[node] = low[root] && high[root];
    }
}

uint32_t TStaticPins::Seen(int side, const TDrive& self, const TDrive& other) const
{
    uint8_t level[NodeCount];
    bool fight[NodeCount];
    if (side == 0)
        Levels(self, other, level, fight);
    else
        Levels(other, self, level, fight);
    uint32_t word = 0;
    for (int k = 0; k < PinCount; ++k)
        word |= uint32_t(level[side * PinCount + k]) << k;
    return word;
}

uint32_t TStaticPins::SeenAlone(const TDrive& self)
{
    uint32_t word = 0;
    for (int k = 0; k < PinCount; ++k)
        word |= uint32_t(self.Drives(k) ? (self.Word >> k) & 1 : 1) << k;
    return word;
}

uint32_t TStaticPins::Fights(const TDrive& end0, const TDrive& end1) const
{
    uint8_t level[NodeCount];
    bool fight[NodeCount];
    Levels(end0, end1, level, fight);
    uint32_t lines = 0;
    // Nodes k and 32 + k can lie in different nets when the line is open, so a fight at either end
    // marks it.
    for (int k = 0; k < PinCount; ++k)
        if (fight[k] || fight[PinCount + k])
            lines |= 1u << k;
    return lines;
}

}  // namespace sim
