// Runs the station in one window, run after run, each on a bench drawn at random from every
// directive of the scenario language, and checks that each run ends in the verdict the bench
// deserves, in time, without the station freezing or growing.
//
//   station_soak [--runs N] [--seed S] [--time-scale X] [--only RUNSEED]
//
// A failing run prints its run seed and scenario; --only RUNSEED replays it alone.

#include "clock.h"
#include "mainform.h"
#include "scenariodraw.h"
#include "simulatorlibrary.h"
#include "thread.h"
#include "tolvexsim.h"

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using procedures::TPassFail;
using tools::TExpect;
using tools::TRunKind;

// The longest a step may take: the lock-up limit in station time, a few seconds more for the
// steps around it, and room for a slow sanitizer build.
constexpr double LockUpSeconds = 32;
constexpr double StepSlackSeconds = 8;
constexpr auto SanitizerSlack = 30s;

struct TOptions {
    int Runs = 300;
    uint64_t Seed = 1;
    double TimeScale = 20;
    bool OnlyOne = false;
    uint64_t Only = 0;
};

// Ends the process when a step does not end in time: a hang is a station fault.
class TWatchdog {
public:
    explicit TWatchdog(std::chrono::nanoseconds limit) : limit_(limit), thread_([this] { Watch(); }) {}
    ~TWatchdog()
    {
        stop_ = true;
        thread_.join();
    }
    void Start(const std::string& what)
    {
        {
            std::lock_guard lock(mutex_);
            what_ = what;
        }
        deadline_ = (std::chrono::steady_clock::now() + limit_).time_since_epoch().count();
    }
    void Stop() { deadline_ = 0; }

private:
    void Watch()
    {
        while (!stop_) {
            std::this_thread::sleep_for(50ms);
            int64_t deadline = deadline_;
            if (deadline != 0 && std::chrono::steady_clock::now().time_since_epoch().count() > deadline) {
                std::lock_guard lock(mutex_);
                std::fprintf(stderr, "HANG: %s\n", what_.c_str());
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }

    std::chrono::nanoseconds limit_;
    std::atomic<int64_t> deadline_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;  //!< Protects what_
    std::string what_;
    std::thread thread_;
};

long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

const char* VerdictName(TPassFail state)
{
    switch (state) {
    case procedures::pfPass: return "PASS";
    case procedures::pfFail: return "FAIL";
    default: return "no run";
    }
}

const char* KindName(TRunKind kind)
{
    switch (kind) {
    case TRunKind::Full: return "full";
    case TRunKind::Old: return "old-board";
    default: return "single";
    }
}

bool ParseOptions(int argc, char** argv, TOptions& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--runs")
            options.Runs = std::atoi(value);
        else if (name == "--seed")
            options.Seed = std::strtoull(value, nullptr, 10);
        else if (name == "--time-scale")
            options.TimeScale = std::atof(value);
        else if (name == "--only") {
            options.OnlyOne = true;
            options.Only = std::strtoull(value, nullptr, 10);
        } else
            return false;
    }
    return argc % 2 == 1 && options.Runs > 0 && options.TimeScale > 0;
}

uint64_t RunSeed(uint64_t seed, int run) { return seed * 1'000'003u + uint64_t(run); }

}  // namespace

int main(int argc, char** argv)
{
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs("usage: station_soak [--runs N] [--seed S] [--time-scale X] [--only RUNSEED]\n", stderr);
        return 2;
    }
    if (options.OnlyOne)
        options.Runs = 1;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!LoadSimulatorLibrary())
        return 2;
    QTemporaryDir runtimeDir;
    setenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit().constData(), 1);
    // The soak's runs are recorded as the line's are, into a database of their own.
    setenv("BRISCA_DB", runtimeDir.filePath("results.sqlite").toLocal8Bit().constData(), 1);
    QApplication application(argc, argv);
    platform::SetTimeScale(options.TimeScale);

    auto stepLimit = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::duration<double>((LockUpSeconds + StepSlackSeconds) / options.TimeScale)) +
                     SanitizerSlack;
    TWatchdog watchdog(stepLimit);
    auto form = std::make_unique<window::TMainForm>();

    std::map<std::string, std::map<std::string, int>> verdicts;  // class -> verdict -> runs
    int wrong = 0;
    std::map<int, long> resident;
    for (int run = 1; run <= options.Runs; ++run) {
        uint64_t seed = options.OnlyOne ? options.Only : RunSeed(options.Seed, run);
        tools::TDrawnBench bench = tools::DrawBench(seed, options.TimeScale);
        std::string what = "run " + std::to_string(run) + " seed " + std::to_string(seed) + " (" +
                           KindName(bench.Kind) + ")\n" + bench.Scenario;

        watchdog.Start("detection before " + what);
        sim::LoadScenarioText(bench.Scenario, "seed " + std::to_string(seed));
        form->CheckTimeTimer(form->CheckTime);
        watchdog.Start(what);
        form->TestNumber->setValue(bench.SingleTest);
        QObject* button = bench.Kind == TRunKind::Old      ? form->TestOldButton
                          : bench.Kind == TRunKind::Single ? form->RunSingleTest
                                                           : form->TestNewButton;
        form->TestButtonClick(button);
        // The window still answers: its events are handled and detection runs again.
        watchdog.Start("the window after " + what);
        QCoreApplication::processEvents();
        form->CheckTimeTimer(form->CheckTime);
        watchdog.Stop();

        TPassFail verdict = form->PassFailState();
        verdicts[bench.Class][VerdictName(verdict)]++;
        bool ok = bench.Expect == TExpect::Any ||
                  (bench.Expect == TExpect::Pass ? verdict == procedures::pfPass : verdict != procedures::pfPass);
        if (!ok) {
            ++wrong;
            std::printf("WRONG VERDICT %s on %s; expected %s\n--- scenario (replay: --only %llu)\n%s--- log\n%s\n\n",
                        VerdictName(verdict), what.c_str(),
                        bench.Expect == TExpect::Pass ? "PASS" : "not PASS", (unsigned long long)seed,
                        bench.Scenario.c_str(), form->ResultMemo->Lines().join('\n').toStdString().c_str());
            std::fflush(stdout);
        }
        if (run == 10 || run == 100 || run == options.Runs)
            resident[run] = ResidentKilobytes();
    }

    std::printf("runs: %d, seed %llu, time scale %g\n", options.Runs, (unsigned long long)options.Seed,
                options.TimeScale);
    for (const auto& [name, byVerdict] : verdicts) {
        std::printf("  %-14s", name.c_str());
        for (const auto& [verdict, count] : byVerdict)
            std::printf("  %s %d", verdict.c_str(), count);
        std::printf("\n");
    }
    std::printf("wrong verdicts: %d\ncrashes: 0\nhangs: 0\nabandoned threads still running: %d\n", wrong,
                platform::RunningAbandonedThreads());
    for (const auto& [run, kilobytes] : resident)
        std::printf("resident memory after %d runs: %.1f MB\n", run, kilobytes / 1024.0);
    std::fflush(stdout);
    form.reset();
    // Threads abandoned in a lock-up that never returns are released by loading another bench.
    sim::LoadScenarioText("");
    return wrong == 0 ? 0 : 1;
}
