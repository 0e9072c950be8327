#pragma once

#include "scenario.h"

#include <string>

namespace sim {

constexpr const char* DefaultScenarioName = "good-pair";

// Built-in scenario text by name, or null.
const char* BuiltinScenario(const std::string& name);

// Reads a built-in scenario or a scenario file. A fault is reported on standard error, and
// `scenario` is then left with no boards, so that the library presents none rather than guessing.
bool ReadScenario(const std::string& nameOrPath, TScenario& scenario);

}  // namespace sim
