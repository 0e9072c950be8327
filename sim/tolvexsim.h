#pragma once

// The simulator's own interface, kept apart from the device library's functions.

#include <string>

namespace sim {

// Loads a built-in scenario by name, or a scenario file by path, in place of the current one.
// On a fault the message goes to standard error and the library presents no boards.
bool LoadScenario(const std::string& nameOrPath);

// Loads scenario text; `sourceName` names it in error messages.
bool LoadScenarioText(const std::string& text, const std::string& sourceName = "scenario");

}  // namespace sim
