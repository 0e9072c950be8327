#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace tools {

// What a run on a drawn scenario must end in.
enum class TExpect {
    Pass,     // nothing wrong with the bench: anything but PASS is a station fault
    NotPass,  // a fault the station can see: PASS is a station fault
    Any,      // a fault that may or may not be reached or seen
};

// How the run is started: the full-run button, the hidden old-board button, or one fast test.
enum class TRunKind { Full, Old, Single };

// One bench drawn at random: the scenario text, how to start the run, and what it must end in.
struct TDrawnBench {
    std::string Scenario;
    TRunKind Kind = TRunKind::Full;
    int SingleTest = 0;
    TExpect Expect = TExpect::Pass;
    std::string Class;  // "good", "benign", "visible fault", "other fault"
};

// Draws a bench from every directive of the scenario language, good pairs among them. Station
// time runs `timeScale` times fast; the simulator's read time-out, which is real time, is
// shortened to match, so that a read waiting out its time-out is not taken for a lock-up.
TDrawnBench DrawBench(uint64_t seed, double timeScale = 1);

}  // namespace tools
