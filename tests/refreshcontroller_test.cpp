// The History window's refresh protocol, without a window: what it reads, when, and what it drops.
#include "historywait.h"
#include "refreshcontroller.h"
#include "resultsstore.h"
#include "runsmodel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using history::TRefreshController;
using records::TDatabaseAddress;
using records::TResultsStore;
using records::TRunRecord;

constexpr int AnswerWaitMs = testing_history::AnswerWaitMs;

// The defaults give a passed run of 16 seconds with an empty serial. The one section carries the
// negation of passed, so a passed run gets false there.
TRunRecord NewRun(const QString& serial = {}, bool passed = true)
{
    TRunRecord run;
    run.Started = QDateTime::currentDateTimeUtc();
    run.Ended = run.Started.addSecs(16);
    run.Host = "station-3";
    run.ProgramVersion = "1.0";
    run.Kind = "full";
    run.ClockMHz = 12;
    run.TestSlot = 1;
    run.Passed = passed;
    run.Sections.append({"Basic Config", !passed});
    run.Fifo = "match";
    run.Serial = serial;
    run.Log = "log\n";
    return run;
}

// A controller on a store that another station writes to.
struct TController : ::testing::Test {
    // Members are destroyed in reverse order: the controller goes first, then the other station's
    // store, and the directory holding the database file last.
    QTemporaryDir dir;
    TDatabaseAddress address = TDatabaseAddress::Parse(dir.filePath("results.sqlite"));
    TResultsStore other{address};
    std::unique_ptr<TRefreshController> refresh;

    // Both runs are saved before the controller exists, so its first read already finds two rows.
    // The tests count on their ids being 1 and 2.
    void SetUp() override
    {
        ASSERT_TRUE(other.Open()) << other.Error().toStdString();
        Record();
        Record();
        refresh = std::make_unique<TRefreshController>(address);
    }
    // A failed assertion here leaves only this function; the calling test is marked failed but
    // runs on.
    void Record(const QString& serial = {})
    {
        TRunRecord run = NewRun(serial);
        ASSERT_TRUE(other.Save(run)) << other.Error().toStdString();
    }
    // Waiting runs the event loop, which lets queued answers arrive. It returns true at once when
    // nothing is loading, so call it after the request; false means the time ran out.
    bool Shown() { return QTest::qWaitFor([&] { return !refresh->Loading(); }, AnswerWaitMs); }
    int Rows() const { return refresh->Model()->rowCount(); }
    // Gives 0 when the model has no run at that row, so a missing row fails a comparison instead
    // of crashing.
    qint64 IdIn(int row) const
    {
        const TRunRecord* run = refresh->Model()->Run(row);
        return run ? run->Id : 0;
    }
};

TEST_F(TController, AHiddenWindowReadsNothingUntilShownThenWhatItMissed)
{
    QSignalSpy refreshed(refresh.get(), &TRefreshController::Refreshed);
    QSignalSpy charts(refresh.get(), &TRefreshController::ChartsRead);
    refresh->Refresh();
    EXPECT_TRUE(refresh->Loading() == false && Rows() == 0);
    refresh->SetVisible(true);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(charts.count(), 1) << "the charts asked for while hidden are read on showing";
    EXPECT_EQ(Rows(), 2);
}

TEST_F(TController, ANewerRefreshSupersedesOneThatWaitsAndOwesItsCharts)
{
    // Showing the window starts a read of its own. It is waited out before the spies are attached,
    // so they count only what follows.
    refresh->SetVisible(true);
    ASSERT_TRUE(Shown());
    QSignalSpy refreshed(refresh.get(), &TRefreshController::Refreshed);
    QSignalSpy charts(refresh.get(), &TRefreshController::ChartsRead);
    {
        std::promise<void> gate;
        std::promise<void> entered;
        // Holds the worker's thread inside this call until the gate opens, so no request made
        // meanwhile can be answered.
        QMetaObject::invokeMethod(refresh->Worker(), [&entered, future = gate.get_future().share()] {
            entered.set_value();
            future.wait();
        });
        // Past this point the worker is known to be blocked, and both requests below overlap for
        // certain rather than by luck of timing.
        entered.get_future().wait();
        refresh->Refresh();  // table and charts
        refresh->Sort(history::TRunsModel::ccId, Qt::AscendingOrder);  // the table only
        EXPECT_TRUE(refresh->Loading());
        gate.set_value();
    }
    ASSERT_TRUE(Shown());
    // Two requests end in one refresh, yet the charts still arrive, though only the dropped
    // request asked for them. Run 1 on top shows that the ascending sort won; latest first would
    // put run 2 there.
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(charts.count(), 1);
    EXPECT_EQ(IdIn(0), 1);
}

TEST_F(TController, FollowsRunsOfOtherStationsAndKeepsTheSelectedRun)
{
    refresh->SetVisible(true);
    refresh->Refresh();
    ASSERT_TRUE(Shown());
    refresh->Select(1);  // the latest first: run 1
    ASSERT_EQ(refresh->SelectedRunId(), 1);
    Record();
    // The poll notices the run without being asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows() == 3 && !refresh->Loading(); }, AnswerWaitMs));
    EXPECT_EQ(refresh->SelectedRunId(), 1);
    // The selection follows the run's id, not its row: run 3 enters at row 0 and pushes run 1 from
    // row 1 to row 2.
    EXPECT_EQ(refresh->SelectedRow(), 2);

    records::THistoryFilter filter;
    // Every run here was recorded with an empty serial, so this filter matches none of the three.
    filter.Serial = "S-1";
    refresh->SetFilter(filter);
    refresh->Refresh();
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(refresh->SelectedRunId(), 0) << "a run no longer among the rows is not selected";
}

}  // namespace
