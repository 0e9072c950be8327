#include "stationfixture.h"

#include "tolvexsim.h"

#include <gtest/gtest.h>

namespace tests {

TStationFixture::TStationFixture(const std::string& scenario)
{
    EXPECT_TRUE(sim::LoadScenarioText("timing instant\n" + scenario));
    form_ = std::make_unique<app::TMainForm>();
}

std::string Text(const QStringList& lines) { return lines.join('\n').toStdString(); }

}  // namespace tests
