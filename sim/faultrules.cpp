/*
 * Turns a board's fault rules into one decision for one numbered call.
 */
#include "faultrules.h"

#include <vector>

namespace sim {

namespace {

const TCallRule* FirstMatch(const std::vector<TCallRule>& rules, TFunction function, uint32_t call)
{
    for (const TCallRule& rule : rules)
        if (rule.Matches(function, call))
            return &rule;
    return nullptr;
}

}  // namespace

TFaultDecision DecideFaults(const TBoardSetup& setup, TFunction function, uint32_t call)
{
    TFaultDecision decision;
    if (const TCallRule* rule = FirstMatch(setup.Stalls, function, call))
        decision.StallMs = rule->StallMs;
    // An unplug outranks a failure and a failure outranks a lockup, so at most one of the three is
    // set. Stalls and late failures are looked up on their own and can accompany any of them.
    if (FirstMatch(setup.Unplugs, function, call))
        decision.Unplug = true;
    else if (const TCallRule* rule = FirstMatch(setup.Failures, function, call))
        decision.FailCode = rule->Code;
    else if (const TCallRule* rule = FirstMatch(setup.Lockups, function, call))
        decision.Lockup = rule->Release;
    if (const TCallRule* rule = FirstMatch(setup.LateFailures, function, call))
        decision.LateFailCode = rule->Code;
    return decision;
}

}  // namespace sim
