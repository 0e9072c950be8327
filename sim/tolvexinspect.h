#pragma once

// What the simulated boards went through, for tests only; station code never includes this.

namespace sim {

// Calls now held in a lock-up or a stall: lets a test act once a call is really blocked.
int WaitingCalls();

}  // namespace sim
