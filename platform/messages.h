#pragma once

namespace platform {

// Handles every window message that is waiting, then returns.
void ProcessMessages();

}  // namespace platform
