#pragma once

#include <cstdint>

namespace procedures {

// The states of the banner, and the result of a test run (pfTesting: nothing has failed yet).
enum TPassFail : uint8_t { pfBlank, pfTesting, pfPass, pfFail };

}  // namespace procedures
