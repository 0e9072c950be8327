/*
 * Finds a scenario's text, first among the built-in names and otherwise as a file path, and has
 * ParseScenario read it.
 */
#include "scenarioloader.h"

#include "builtinscenarios.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace sim {

const char* BuiltinScenario(const std::string& name)
{
    for (const TBuiltinScenario& builtin : BuiltinScenarios)
        if (name == builtin.Name)
            return builtin.Text;
    return nullptr;
}

bool ReadScenario(const std::string& nameOrPath, TScenario& scenario)
{
    scenario = TScenario();
    std::string error;
    // A built-in name wins over a file of the same name; such a file can still be reached by
    // another spelling, such as with "./" in front.
    if (const char* text = BuiltinScenario(nameOrPath)) {
        if (ParseScenario(text, nameOrPath, scenario, error))
            return true;
    } else {
        std::ifstream file(nameOrPath, std::ios::binary);
        std::ostringstream content;
        if (!file || !(content << file.rdbuf()))
            error = nameOrPath + ": no built-in scenario has this name and no file can be read here";
        else if (ParseScenario(content.str(), nameOrPath, scenario, error))
            return true;
    }
    // Both branches return on success, so only faults get here.
    std::cerr << "tolvex simulator: " << error << "; presenting no boards.\n";
    scenario = TScenario();
    return false;
}

}  // namespace sim
