// Costs of the station's own work on instant simulated boards: one slow loopback pass, one fast
// test, and appending lines to the results log; and on realistic timing, what bounding the
// window's library calls costs, and the FIFO check.

#include "boardops.h"
#include "clock.h"
#include "fasttest.h"
#include "simulatorlibrary.h"
#include "fifocheck.h"
#include "guardedlibrary.h"
#include "livereporter.h"
#include "mainform.h"
#include "slowpass.h"
#include "tolvex.h"
#include "tolvexinspect.h"
#include "tolvexsim.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void BM_SlowPass(benchmark::State& state)
{
    sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\n");
    window::TMainForm form;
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
    window::TMainForm form;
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
    window::TMainForm form;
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

// A results log that keeps nothing: the good pair logs no line.
class TNoLog : public board::TResultsLog {
public:
    int LogLine(const std::string&) override { return 0; }
    void AppendVerdict(int, bool) override {}
};

// The library calls of one slow loopback pass on realistic timing (a USB round trip of 250 us
// each), made straight into the library (0), through the bounded caller that every call from the
// window's thread uses, one at a time (1), or a pattern's four calls in one hand-over, as the
// slow pass makes them (2). Slow passes make nine calls in ten of a passing run.
void BM_SlowPassCalls(benchmark::State& state)
{
    const int64_t mode = state.range(0);
    bool guarded = mode != 0;
    sim::LoadScenarioText("timing realistic\nboard 0 reference\nboard 1 test\n");
    TNoLog log;
    board::TBoardSet boards;
    boards.RefIndex = 0;
    boards.TestIndex = 1;
    board::TBoardOps ops(log, boards);
    board::TGuardedLibrary& library = ops.Library();
    auto configure = [&](int32_t index, uint8_t mask, uint8_t tristate) {
        uint32_t data = board::AllBits;
        return guarded ? library.ConfigureEx(index, mask, data, tristate)
                       : DIO_ConfigureEx(index, &mask, &data, &tristate);
    };
    auto write = [&](int32_t index, uint32_t word) {
        return guarded ? library.WriteAll(index, word) : DIO_WriteAll(index, &word);
    };
    auto read = [&](int32_t index, uint32_t& word) {
        return guarded ? library.ReadAll(index, word) : DIO_ReadAll(index, &word);
    };
    auto pattern = [&](uint32_t word) {
        uint32_t a = 0;
        uint32_t d = 0;
        ops.WriteBothReadBoth(1, 0, word, a, d);
        benchmark::DoNotOptimize(a ^ d);
    };
    for (auto _ : state) {
        configure(1, board::PortsABC, board::DriveOutputs);
        configure(0, board::PortD, board::DriveOutputs);
        for (int i = 0; mode == 2 && i < procedures::SlowPatternCount; ++i)
            pattern(procedures::TestPattern(i));
        for (int i = 0; mode != 2 && i < procedures::SlowPatternCount; ++i) {
            uint32_t a = 0;
            uint32_t d = 0;
            write(1, procedures::TestPattern(i));
            write(0, procedures::TestPattern(i));
            read(1, a);
            read(0, d);
            benchmark::DoNotOptimize(a ^ d);
        }
        configure(0, board::PortC, board::TristateAll);
        configure(1, board::PortD, board::TristateAll);
    }
    const char* const labels[] = {"direct", "guarded, one at a time", "guarded, a pattern at a time"};
    state.SetLabel(labels[mode]);
}
BENCHMARK(BM_SlowPassCalls)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The FIFO check on the good pair with realistic timing: about 40 ms to fill the path at 2 MHz,
// the 40 ms that tell a full path, and as long again to drain it.
void BM_FifoCheck(benchmark::State& state)
{
    sim::LoadScenarioText("timing realistic\nboard 0 reference\nboard 1 test\n");
    window::TMainForm form;
    form.CheckTimeTimer(form.CheckTime);
    form.CheckTime->stop();
    for (auto _ : state) {
        procedures::CheckFifoSizes(form.Station(), 0, 1);
        if (form.ResultMemo->Lines().last() != "FIFO sizes match.")
            state.SkipWithError("the FIFO sizes did not match");
        state.PauseTiming();
        form.ResultMemo->Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FifoCheck)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LogLine(benchmark::State& state)
{
    sim::LoadScenarioText("timing instant\n");
    window::TMainForm form;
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

// Appending one frame's dump to the raw-data pane of a shown window, bringing the view to it and
// handling the window's events (a repaint among them), as a run does: on a fresh pane (argument 0) and on one that
// holds as many lines as it keeps (1), where each append also forgets as many old lines.
void BM_AppendDump(benchmark::State& state)
{
    sim::LoadScenarioText("timing instant\n");
    window::TMainForm form;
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

// What the line's live state costs the window's thread: one sample of the station's state during
// a run (the status line's text, the last record) handed to the writer's thread, as its timer
// does four times a second. The writes themselves are the writer thread's. Argument 0: the state
// is unchanged between samples; 1: it changes at every sample, each handed over.
void BM_LiveStateSample(benchmark::State& state)
{
    sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\n");
    window::TMainForm form;
    procedures::TStationIdentity identity{QStringLiteral("bench"), QStringLiteral("bench-host"), QStringLiteral("1.0")};
    bool running = true;
    const bool changing = state.range(0) == 1;
    procedures::TLiveReporter reporter(form.Station(), form.RunKeeper(), identity, [&] {
        if (changing)
            running = !running;
        return running;
    });
    for (auto _ : state)
        reporter.Sample();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveStateSample)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Runs are recorded as the line's are, into a fresh database of their own: one that grew
    // from earlier measurements would change the figures.
    QTemporaryDir dataDir;
    setenv("BRISCA_DB", dataDir.filePath("results.sqlite").toLocal8Bit().constData(), 1);
    QApplication application(argc, argv);
    if (!LoadSimulatorLibrary())
        return 2;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
