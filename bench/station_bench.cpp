// Costs of the station's own work on instant simulated boards: one slow loopback pass, and
// appending lines to the results log.

#include "mainform.h"
#include "slowpass.h"
#include "tolvexsim.h"

#include <QApplication>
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
