#include "stationfixture.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using tests::TStationFixture;

constexpr int64_t Second = 1000;  // counter ticks a second in the table below

const char* const Pair = "board 0 reference\nboard 1 test\n";
// A 32 s lock-up wait of 1.6 s: long enough that a loaded machine's window still gets to show
// its countdown, as the station's own time scale would give it less than a second.
constexpr double CountdownTime = 20.0;

// The texts the status line showed while a click's run lasted, each change once, in order.
QStringList StatusDuringRun(TStationFixture& station, QObject* button)
{
    window::TMainForm& form = station.Form();
    QStringList seen;
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const QString text = form.StatusLine->text();
        if (seen.isEmpty() || seen.back() != text)
            seen << text;
    });
    sampler.start();
    station.Click(button);
    return seen;
}

// A call or a worker thread that never answers, in each step of a run: the status line names the
// step and counts down the seconds until the station gives up on it.
TEST(StatusLine, NamesTheStepAndCountsDownALockUp)
{
    struct TRow {
        const char* name;
        const char* fault;
        int singleTest;  // -1: a full run
        const char* step;
    };
    const TRow rows[] = {
        {"basic config", "lockup 1 DIO_StreamClose times=1\n", -1, "Basic Config"},
        {"first slow pass", "lockup 0 DIO_WriteAll from=120 times=1\n", -1,
         "Slow DIO: Write ABC, Read D, pattern 120 of 320"},
        {"second slow pass", "lockup 1 DIO_ReadAll from=400 times=1\n", -1,
         "Slow DIO: Write D, Read ABC, pattern 80 of 320"},
        {"a call of the second fast test", "lockup 1 DIO_StreamOpen from=3 times=1\n", -1, "Fast DIO: Test 1 (2 of 4)"},
        {"a worker thread of the first fast test", "lockup 0 DIO_StreamFrame times=1\n", -1, "Fast DIO: Test 0 (1 of 4)"},
        {"a single test", "lockup 1 DIO_StreamOpen from=2 times=1\n", 2, "Fast DIO: Test 2 (1 of 1)"},
        {"FIFO check", "lockup 1 QueryDeviceInfo from=2 times=1\n", -1, "FIFO check"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        TStationFixture station(std::string(Pair) + row.fault, CountdownTime);
        window::TMainForm& form = station.Form();
        station.Detect();
        EXPECT_EQ(form.StatusLine->text(), "");
        QPushButton* button = form.TestNewButton;
        if (row.singleTest >= 0) {
            form.TestNumber->setValue(row.singleTest);
            button = form.RunSingleTest;
        }
        const QStringList seen = StatusDuringRun(station, button);

        const QRegularExpression countdown(QRegularExpression::escape(row.step) +
                                           " - no answer, giving up in (\\d+) s");
        std::vector<int> secondsLeft;
        for (const QString& text : seen) {
            QRegularExpressionMatch match = countdown.match(text);
            if (match.hasMatch() && match.capturedLength() == text.size())
                secondsLeft.push_back(match.captured(1).toInt());
        }
        ASSERT_FALSE(secondsLeft.empty()) << seen.join('\n').toStdString();
        EXPECT_TRUE(std::is_sorted(secondsLeft.rbegin(), secondsLeft.rend())) << seen.join('\n').toStdString();
        EXPECT_LE(secondsLeft.front(), 31);
        EXPECT_GE(secondsLeft.back(), 0);

        // Between runs it is empty, and none of it went into the results log.
        EXPECT_EQ(form.StatusLine->text(), "");
        EXPECT_EQ(form.Progress().Step.load(), procedures::rsIdle);
        EXPECT_FALSE(station.Log().join('\n').contains("giving up")) << station.RunLog();
    }
}

// What the procedures publish, read as the status line reads it; a wait shows its countdown only
// once it has lasted a second.
TEST(StatusLine, TextsOfEachStep)
{
    procedures::TRunProgress progress;
    auto text = [&](int64_t callSince = 0, int64_t now = 100 * Second) {
        return procedures::ProgressText(progress, callSince, now, Second);
    };
    EXPECT_EQ(text(), "");
    progress.Step = procedures::rsBasicConfig;
    EXPECT_EQ(text(), "Basic Config");
    progress.Step = procedures::rsSlowPass;
    progress.TestDrivesABC = false;
    progress.Pattern = 320;
    EXPECT_EQ(text(), "Slow DIO: Write D, Read ABC, pattern 320 of 320");
    progress.Step = procedures::rsFastTest;
    progress.FastTest = 3;
    progress.FastTestNumber = 2;
    progress.FastTests = 4;
    EXPECT_EQ(text(), "Fast DIO: Test 2 (3 of 4)");
    progress.Step = procedures::rsFifoCheck;
    EXPECT_EQ(text(), "FIFO check");

    const struct {
        int64_t waitedMs;
        const char* suffix;
    } waits[] = {{999, ""}, {1000, " - no answer, giving up in 31 s"}, {1001, " - no answer, giving up in 31 s"},
                 {31000, " - no answer, giving up in 1 s"}, {32000, " - no answer, giving up in 0 s"},
                 {40000, " - no answer, giving up in 0 s"}};
    for (const auto& wait : waits) {
        SCOPED_TRACE(wait.waitedMs);
        const int64_t now = 100 * Second;
        EXPECT_EQ(text(now - wait.waitedMs, now), std::string("FIFO check") + wait.suffix);
        progress.WaitingSince = now - wait.waitedMs;
        EXPECT_EQ(text(0, now), std::string("FIFO check") + wait.suffix);
        progress.WaitingSince = 0;
    }
}

}  // namespace
