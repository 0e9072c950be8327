// Feeds arbitrary text to the scenario parser: whatever a person writes into a scenario file,
// the parser answers with a scenario or a message, never a crash or a hang.

#include "scenario.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sim::TScenario scenario;
    std::string error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!sim::ParseScenario(text, "fuzz", scenario, error) && error.rfind("fuzz:", 0) != 0)
        __builtin_trap();  // a refusal must name its source and line
    return 0;
}
