#include "stationfixture.h"

#include "clock.h"
#include "thread.h"
#include "tolvexsim.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tests {

TStationFixture::TStationFixture(const std::string& scenario, double timeScale)
{
    platform::SetTimeScale(timeScale);
    EXPECT_TRUE(sim::LoadScenarioText("timing instant\n" + scenario));
    form_ = std::make_unique<window::TMainForm>();
}

procedures::TStation& TStationFixture::PrepareRunSteps()
{
    form_->CheckTime->stop();
    procedures::TStation& station = form_->Station();
    station.SentData = std::make_shared<procedures::TStreamData>(procedures::StreamWords);
    station.RecvData = std::make_shared<procedures::TStreamData>(procedures::StreamWords);
    procedures::AssignBoards(station.Plan, station.Boards.RefIndex, station.Boards.TestIndex);
    return station;
}

TStationFixture::~TStationFixture()
{
    form_.reset();
    // Releases calls that only a new scenario ends.
    sim::LoadScenarioText("timing instant\n");
    platform::SetTimeScale(1.0);
    // A thread abandoned after a lock-up may still close a stream; let it finish before the next
    // test loads its boards.
    WaitForAbandonedThreads();
}

void TStationFixture::WaitForAbandonedThreads()
{
    // A window that lives on keeps detecting meanwhile, as on the line: its closing of every
    // device is what releases a call that a busy machine kept the run's own closing from.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::RunningAbandonedThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(platform::RunningAbandonedThreads(), 0);
}

std::string TStationFixture::RunLog() const
{
    QStringList lines = Log();
    int planLine = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith("Test ") && line.contains(" => "))
            planLine = i;
        bool writerLine = line.startsWith("    Successfully wrote ") ||
                          (line.startsWith("  Error ") && line.contains(" writing frame to "));
        if (writerLine && planLine >= 0 && i > planLine + 1) {
            lines.move(i, planLine + 1);
            planLine = -1;
        }
    }
    // Likewise the supervisor's warning lands among the reader's lines wherever the scheduler
    // lets it: an earlier one goes just above its lock-up line.
    int warningLine = lines.indexOf(QStringLiteral("\tIf this doesn't lock up, the test may need to be re-run..."));
    int lockUpLine = -1;
    for (int i = warningLine + 1; warningLine >= 0 && i < lines.size() && lockUpLine < 0; ++i)
        if (lines[i].contains(" locked up"))
            lockUpLine = i;
    if (lockUpLine > warningLine + 1)
        lines.move(warningLine, lockUpLine - 1);
    return Text(lines);
}

std::string Text(const QStringList& lines) { return lines.join('\n').toStdString(); }

}  // namespace tests
