/*
 * Drives the main window's results log, its queues and its verdict banner directly, with no test
 * run behind them. Lines reach the pane by two paths: LogLine adds text at once and returns an
 * index that AppendVerdict uses later, while QueueLogLine takes lines from another thread and the
 * pane gets them only when the window's own thread handles its messages. The banner is checked
 * through the label's text and colours.
 */
#include "stationfixture.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <thread>

namespace {

using procedures::pfBlank;
using procedures::pfFail;
using procedures::pfPass;
using procedures::pfTesting;
using tests::TStationFixture;

TEST(ResultsLog, LineIndicesAndVerdicts)
{
    TStationFixture station("");
    window::TMainForm& form = station.Form();
    ASSERT_TRUE(station.Log().isEmpty());

    EXPECT_EQ(form.LogLine("Overall: "), 0);
    EXPECT_EQ(form.LogLine(""), 1);
    EXPECT_EQ(form.LogLine("\r\nTest 2 => plan."), 2);
    EXPECT_EQ(form.LogLine("a\r\nb\r\n"), 4);
    form.AppendVerdict(0, false);
    form.AppendVerdict(2, true);
    form.AppendVerdict(7, true);   // names no line
    form.AppendVerdict(-1, true);
    EXPECT_EQ(station.Log(),
              QStringList({"Overall: PASS", "", "FAIL", "Test 2 => plan.", "a", "b", ""}));

    form.ResultMemo->Clear();
    // After a clear, old indices name no line, so a late verdict must add nothing, and numbering
    // starts again at 0.
    form.AppendVerdict(0, true);
    EXPECT_TRUE(station.Log().isEmpty());
    EXPECT_EQ(form.LogLine(""), 0);
}

TEST(ResultsLog, QueuedLinesArriveOnceInOrderWhenMessagesAreHandled)
{
    TStationFixture station("");
    window::TMainForm& form = station.Form();
    form.LogLine("before");
    std::thread worker([&form] {
        for (int i = 1; i <= 5; ++i)
            form.QueueLogLine("line " + std::to_string(i));
    });
    // All five pushes are done here, so a pane that still holds only "before" shows that the lines
    // wait for message handling, not for the thread.
    worker.join();
    EXPECT_EQ(station.Log(), QStringList({"before"}));
    // Emptying the pane leaves the queue alone.
    form.ResultMemo->Clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(station.Log(), QStringList({"line 1", "line 2", "line 3", "line 4", "line 5"}));
}

TEST(ResultsLog, AQueueThatOutlivesTheWindowIsSafe)
{
    auto station = std::make_unique<TStationFixture>("");
    window::TMainForm& form = station->Form();
    // What an abandoned worker thread holds on to.
    std::shared_ptr<procedures::TLogQueue> lines = form.Station().LogQueue;
    std::shared_ptr<procedures::TLogQueue> dumps = form.Station().DumpQueue;
    form.QueueLogLine("queued before the window goes");
    // Destroys the window with one line still queued. The shared pointers taken above keep both
    // queues alive for the late pushes.
    station.reset();
    std::thread late([&] {
        lines->Push("queued after the window has gone");
        dumps->Push("a dump after the window has gone");
    });
    late.join();
    QCoreApplication::processEvents();  // nothing is posted to the window that is gone
    // One line from before the window went and one from after; the dump sits in the other queue.
    EXPECT_EQ(lines->TakeAll().size(), 2u);
}

TEST(Banner, ShowsEachStateAndIgnoresTheStateItAlreadyShows)
{
    TStationFixture station("");
    window::TMainForm& form = station.Form();
    QLabel* banner = form.PassFailLabel;
    const QPalette blank = banner->palette();
    EXPECT_EQ(form.PassFailState(), pfBlank);

    struct TRow {
        procedures::TPassFail state;
        const char* text;
        QColor background;
        QColor foreground;
    };
    const TRow rows[] = {
        {pfTesting, "Testing...", QColor(0, 0, 255), Qt::white},
        {pfPass, "PASS", QColor(0, 255, 0), Qt::black},
        {pfFail, "FAIL", QColor(255, 0, 0), Qt::white},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.text);
        form.SetPassFail(row.state);
        EXPECT_EQ(banner->text(), row.text);
        EXPECT_EQ(banner->palette().color(QPalette::Window), row.background);
        EXPECT_EQ(banner->palette().color(QPalette::WindowText), row.foreground);
        EXPECT_EQ(form.PassFailState(), row.state);
    }

    // The loop left the banner on FAIL, so a marker text survives only if setting pfFail again
    // does not redraw the label.
    banner->setText("touched");
    form.SetPassFail(pfFail);
    EXPECT_EQ(banner->text(), "touched");

    form.SetPassFail(pfBlank);
    EXPECT_EQ(banner->text(), "");
    EXPECT_EQ(banner->palette().color(QPalette::Window), blank.color(QPalette::Button));
}

}  // namespace
