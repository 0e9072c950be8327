#include "tolvexsim.h"
#include "tolvexinspect.h"

#include "scenarioloader.h"
#include "simulator.h"

#include <iostream>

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

int WaitingCalls() { return TSimulator::Instance().WaitingCalls(); }

}  // namespace sim
