// Costs of the station's own work on instant simulated boards: one slow loopback pass, one fast
// test, and appending lines to the results log.

#include "clock.h"
#include "fasttest.h"
#include "mainform.h"
#include "slowpass.h"
#include "tolvex.h"
#include "tolvexinspect.h"
#include "tolvexsim.h"
#include "guardedlibrary.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void BM_SlowPass(benchmark::State& state)
{
    sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\n");
    app::TMainForm form;
    form.CheckTimeTimer(form.CheckTime);
    for (auto _ : state) {
        procedures::TTestRun run;
        benchmark::DoNotOptimize(procedures::RunSlowPass(form.Station(), run, true));
    }
    state.SetItemsProcessed(state.iterations() * procedures::SlowPatternCount);
}
BENCHMARK(BM_SlowPass)->Unit(benchmark::kMillisecond);

// Realistic timing: the wall time of a slow pass beside the device time the simulated boards
// account for it. What lies beyond the floor is the station's own cost and the PC's.
void BM_RealisticSlowPass(benchmark::State& state)
{
    sim::LoadScenarioText("timing realistic\nboard 0 reference\nboard 1 test\n");
    app::TMainForm form;
    form.CheckTimeTimer(form.CheckTime);
    double floorSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        double before = sim::Inspect().DeviceTimeFloorSeconds;
        state.ResumeTiming();
        procedures::TTestRun run;
        benchmark::DoNotOptimize(procedures::RunSlowPass(form.Station(), run, true));
        state.PauseTiming();
        floorSeconds += sim::Inspect().DeviceTimeFloorSeconds - before;
        state.ResumeTiming();
    }
    state.counters["device_floor_ms"] = floorSeconds * 1000 / double(state.iterations());
}
BENCHMARK(BM_RealisticSlowPass)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FastTest(benchmark::State& state)
{
    sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\n");
    platform::SetTimeScale(1000);  // the supervisor's 1 ms pauses would hide the work
    app::TMainForm form;
    form.CheckTimeTimer(form.CheckTime);
    procedures::TStation& station = form.Station();
    station.SentData = std::make_shared<procedures::TStreamData>(procedures::StreamWords);
    station.RecvData = std::make_shared<procedures::TStreamData>(procedures::StreamWords);
    procedures::AssignBoards(station.Plan, 0, 1);
    for (auto _ : state) {
        procedures::TTestRun run;
        procedures::RunFastTest(station, run, 0);
        state.PauseTiming();
        form.ResultMemo->Clear();
        form.Memo1->Clear();
        state.ResumeTiming();
    }
    platform::SetTimeScale(1);
    state.SetItemsProcessed(state.iterations() * procedures::StreamWords);
}
BENCHMARK(BM_FastTest)->Unit(benchmark::kMillisecond);

// One static read of a board on realistic timing (a USB round trip of 250 us), made straight
// into the library or through the bounded caller that every call from the window's thread uses.
void BM_LibraryCall(benchmark::State& state)
{
    bool guarded = state.range(0) != 0;
    sim::LoadScenarioText("timing realistic\nboard 0 reference\nboard 1 test\n");
    board::TGuardedLibrary library;
    for (auto _ : state) {
        uint32_t word = 0;
        if (guarded)
            benchmark::DoNotOptimize(library.ReadAll(0, word));
        else
            benchmark::DoNotOptimize(DIO_ReadAll(0, &word));
    }
    state.SetLabel(guarded ? "guarded" : "direct");
}
BENCHMARK(BM_LibraryCall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A whole passing run, FIFO check included, on realistic timing at 1 MHz.
void BM_PassingRun(benchmark::State& state)
{
    sim::LoadScenarioText("timing realistic\nboard 0 reference\nboard 1 test\n");
    app::TMainForm form;
    form.CheckTimeTimer(form.CheckTime);
    for (auto _ : state) {
        form.TestButtonClick(form.TestNewButton);
        if (form.PassFailState() != procedures::pfPass)
            state.SkipWithError("the run did not pass");
    }
}
BENCHMARK(BM_PassingRun)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LogLine(benchmark::State& state)
{
    sim::LoadScenarioText("timing instant\n");
    app::TMainForm form;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            form.LogLine("Mismatch: 20202000 XOR 20202020 = 00000020");
        state.PauseTiming();
        form.ResultMemo->Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LogLine)->Unit(benchmark::kMillisecond);

// One frame's dump as the reader hands it over: its first line and 1024 word entries.
std::string FrameDump()
{
    std::string dump = "    StreamFrame read 2048 from REFERENCE board\r\n";
    for (int i = 0; i < 1024; ++i)
        dump += "got 0EFF expected 0EFF,\r\n";
    return dump;
}

// Appending one frame's dump to the raw-data pane of a shown window, putting it into the document
// and handling the window's events, as a run does: on a fresh pane (argument 0) and on one that
// holds as many lines as it keeps (1), where each append also forgets as many old lines.
void BM_AppendDump(benchmark::State& state)
{
    sim::LoadScenarioText("timing instant\n");
    app::TMainForm form;
    form.show();
    procedures::TStationWindow& window = form;
    const std::string dump = FrameDump();
    if (state.range(0) == 1)
        while (form.Memo1->LineCount() < 200000)
            window.AppendRawData(dump);
    QCoreApplication::processEvents();
    int appends = 0;
    for (auto _ : state) {
        window.AppendRawData(dump);
        form.Memo1->Flush();
        QCoreApplication::processEvents();
        if (state.range(0) == 0 && ++appends % 16 == 0) {  // a full run's dumps
            state.PauseTiming();
            form.Memo1->Clear();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendDump)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
