/*
 * Turns a scenario, given by name, text or file, into a TScenario and hands it to the one
 * TSimulator instance, which also answers Inspect and WaitingCalls. A load replaces the current
 * scenario even when parsing failed, so a faulty text never leaves the earlier boards in place.
 */
#include "tolvexsim.h"
#include "tolvexinspect.h"

#include "scenarioloader.h"
#include "simulator.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace sim {

bool LoadScenario(const std::string& nameOrPath)
{
    TScenario scenario;
    bool ok = ReadScenario(nameOrPath, scenario);
    TSimulator::Instance().Load(scenario);
    return ok;
}

bool LoadScenarioText(const std::string& text, const std::string& sourceName)
{
    TScenario scenario;
    std::string error;
    bool ok = ParseScenario(text, sourceName, scenario, error);
    if (!ok) {
        std::cerr << "tolvex simulator: " << error << "; presenting no boards.\n";
        scenario = TScenario();
    }
    TSimulator::Instance().Load(scenario);
    return ok;
}

bool FollowScenarioFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    if (file)
        content << file.rdbuf();
    bool ok = LoadScenarioText(content.str(), path) && file;
    // Must come after the load, since loading a scenario ends any following.
    TSimulator::Instance().Follow(path, content.str());
    return ok;
}

TInspection Inspect() { return TSimulator::Instance().Inspect(); }

int WaitingCalls() { return TSimulator::Instance().WaitingCalls(); }

}  // namespace sim
