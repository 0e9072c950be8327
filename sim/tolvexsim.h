#pragma once

// The simulator's own interface, kept apart from the device library's functions.

#include <string>

namespace sim {

// Loads a built-in scenario by name, or a scenario file by path, in place of the current one, as
// a freshly started library would find it. On a fault the message goes to standard error and the
// library presents no boards.
bool LoadScenario(const std::string& nameOrPath);

// Loads scenario text; `sourceName` names it in error messages.
bool LoadScenarioText(const std::string& text, const std::string& sourceName = "scenario");

// Loads a scenario file and follows it, as TOLVEX_SIM naming a file does: each change saved to
// the file is seen within about 50 ms, and the boards whose lines changed are pulled out and
// plugged in again. Loading another scenario stops the following.
bool FollowScenarioFile(const std::string& path);

}  // namespace sim
