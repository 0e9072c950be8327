#include "scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Every input that once crashed or hung the parser under the fuzzer is kept and read again here.
TEST(ScenarioFuzzCorpus, EveryKeptInputGetsAnAnswer)
{
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        sim::TScenario scenario;
        std::string error;
        if (!sim::ParseScenario(content.str(), "kept", scenario, error)) {
            EXPECT_EQ(error.rfind("kept:", 0), 0u) << error;
        }
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

}  // namespace
