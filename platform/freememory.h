#pragma once

namespace platform {

// Hands the pages that freed memory leaves behind back to the system. The heap keeps them
// otherwise: after each run's frame dumps and pane text come and go, a station left running all
// shift would keep growing by what it once needed at most.
void ReleaseFreeMemory();

}  // namespace platform
