// The station's figures that a change could move, one measurement per call, printed as
// "name value" lines for bench/performance.sh to gather over repeated calls:
//   station_figures window RUNS   full runs in the real window, shown offscreen
//   station_figures window-no-status RUNS   the same, the status line never updated
//   station_figures bare RUNS     the same runs in a window whose panes do nothing
//   station_figures threads N     how long a worker thread takes to start after Resume
//   station_figures realistic N   full runs, their sections and FIFO checks on realistic timing,
//                                 beside the device time the simulated boards needed for them
// Boards: the simulated good pair with instant timing unless said; station time runs at its real
// rate, so each run keeps its own 1 ms pauses.

#include "barewindow.h"
#include "clock.h"
#include "databasesetting.h"
#include "simulatorlibrary.h"
#include "fifocheck.h"
#include "mainform.h"
#include "resultsstore.h"
#include "thread.h"
#include "tolvexinspect.h"
#include "tolvexsim.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

const char* const GoodPair = "timing instant\nboard 0 reference\nboard 1 test\n";
// Runs whose times are taken together as "after RUNS runs": one run alone is too noisy.
constexpr int TailRuns = 10;

double Milliseconds(TClock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Time the UI thread has spent working, whatever else the machine runs.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double ResidentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

void Print(const char* name, double value) { std::printf("%s %.3f\n", name, value); }

// The longest time the UI thread went without handling an event while `measuring` was set.
class TPauseWatch : public QObject {
public:
    bool Measuring = false;
    double LongestMs = 0;
    double LongestCpuMs = 0;  // the same pause in time the UI thread worked
    int Paints = 0;

    void Start()
    {
        last_ = TClock::now();
        lastCpuMs_ = ThreadCpuMs();
        Measuring = true;
    }
    void Stop()
    {
        Note();
        Measuring = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        if (Measuring)
            Note();
        return QObject::eventFilter(watched, event);
    }

private:
    void Note()
    {
        TClock::time_point now = TClock::now();
        LongestMs = std::max(LongestMs, Milliseconds(now - last_));
        last_ = now;
        double cpuMs = ThreadCpuMs();
        LongestCpuMs = std::max(LongestCpuMs, cpuMs - lastCpuMs_);
        lastCpuMs_ = cpuMs;
    }

    TClock::time_point last_;
    double lastCpuMs_ = 0;
};

// The real window, whose log tells a second watch when the fast tests begin and end: the slow
// passes before them handle no window messages, as designed, so only the fast tests can be held
// to a limit on pauses.
class TWatchedForm : public window::TMainForm {
public:
    TPauseWatch FastTests;
    bool Watching = false;  // whether this run's fast tests are watched
    std::function<void(const std::string&)> LineSeen;  // told every line before it is logged

    int LogLine(const std::string& text) override
    {
        if (Watching && text.starts_with("Fast DIO: "))
            FastTests.Start();
        if (Watching && text.starts_with("Checking FIFO sizes..."))
            FastTests.Stop();
        if (LineSeen)
            LineSeen(text);
        return TMainForm::LogLine(text);
    }
};

void PrintFastTestPauses(const char* prefix, const char* run, TWatchedForm& form)
{
    Print((std::string(prefix) + "_fast_pause_" + run + "_ms").c_str(), form.FastTests.LongestMs);
    Print((std::string(prefix) + "_fast_pause_" + run + "_ui_cpu_ms").c_str(), form.FastTests.LongestCpuMs);
    form.FastTests.LongestMs = form.FastTests.LongestCpuMs = 0;
}

// Times `runs` calls of `run`, printing the first run, the last ones and memory on the way.
void TimeRuns(const char* prefix, int runs, const std::function<void()>& run, TPauseWatch* pauses,
              TWatchedForm* form = nullptr)
{
    std::vector<double> times;
    std::vector<double> cpuTimes;
    for (int i = 1; i <= runs; ++i) {
        if (pauses && i == 1) {
            pauses->Start();
            form->Watching = true;
        }
        TClock::time_point start = TClock::now();
        double cpuStart = ThreadCpuMs();
        run();
        times.push_back(Milliseconds(TClock::now() - start));
        cpuTimes.push_back(ThreadCpuMs() - cpuStart);
        if (pauses && i == 1) {
            pauses->Stop();
            form->Watching = false;
            Print((std::string(prefix) + "_pause_run1_ms").c_str(), pauses->LongestMs);
            Print((std::string(prefix) + "_pause_run1_ui_cpu_ms").c_str(), pauses->LongestCpuMs);
            PrintFastTestPauses(prefix, "run1", *form);
        }
        QCoreApplication::processEvents();  // what the window does between two clicks
        if (i == 10 || i == 100 || i == runs)
            Print((std::string(prefix) + "_rss_mb_after_" + std::to_string(i)).c_str(), ResidentMB());
    }
    Print((std::string(prefix) + "_run1_ms").c_str(), times.front());
    int tail = std::min(TailRuns, runs);
    Print((std::string(prefix) + "_last_runs_ms").c_str(),
          Median(std::vector<double>(times.end() - tail, times.end())));
    Print((std::string(prefix) + "_run1_ui_cpu_ms").c_str(), cpuTimes.front());
    Print((std::string(prefix) + "_last_runs_ui_cpu_ms").c_str(),
          Median(std::vector<double>(cpuTimes.end() - tail, cpuTimes.end())));
    if (pauses) {
        pauses->LongestMs = pauses->LongestCpuMs = 0;
        pauses->Start();
        form->Watching = true;
        run();
        form->Watching = false;
        pauses->Stop();
        Print((std::string(prefix) + "_pause_last_run_ms").c_str(), pauses->LongestMs);
        Print((std::string(prefix) + "_pause_last_run_ui_cpu_ms").c_str(), pauses->LongestCpuMs);
        PrintFastTestPauses(prefix, "last_run", *form);
    }
}

// `statusLine` false: the status line is never updated, as before there was one.
int RunWindow(int runs, bool statusLine)
{
    TWatchedForm form;
    if (!statusLine)
        form.findChild<QTimer*>(QStringLiteral("statusTimer"))->blockSignals(true);
    const char* prefix = statusLine ? "window" : "window_no_status";
    form.show();
    QCoreApplication::processEvents();
    form.CheckTimeTimer(form.CheckTime);
    TPauseWatch pauses;
    qApp->installEventFilter(&pauses);
    qApp->installEventFilter(&form.FastTests);
    bool passed = true;
    TimeRuns(prefix, runs, [&] {
        form.TestButtonClick(form.TestNewButton);
        passed &= form.PassFailState() == procedures::pfPass;
    }, &pauses, &form);
    qApp->removeEventFilter(&form.FastTests);
    qApp->removeEventFilter(&pauses);
    Print((std::string(prefix) + "_raw_data_lines").c_str(), form.Memo1->LineCount());
    Print((std::string(prefix) + "_paints").c_str(), pauses.Paints);
    return passed ? 0 : 1;
}

int RunBare(int runs)
{
    bench::TBareWindow window;
    window.Detect();
    bool passed = true;
    TimeRuns("bare", runs, [&] {
        window.RunFull();
        passed &= window.PassFail() == procedures::pfPass;
    }, nullptr);
    return passed ? 0 : 1;
}

class TStampThread : public platform::TThread {
public:
    TClock::time_point Started;

protected:
    void Execute() override { Started = TClock::now(); }
};

int RunThreads(int starts)
{
    std::vector<double> latencies;
    for (int i = 0; i < starts; ++i) {
        auto thread = platform::MakeThread<TStampThread>();
        TClock::time_point resumed = TClock::now();
        thread->Resume();
        thread->WaitForEnd();
        latencies.push_back(Milliseconds(thread->Started - resumed));
    }
    Print("thread_start_median_ms", Median(latencies));
    Print("thread_start_p90_ms", Percentile(latencies, 0.9));
    Print("thread_start_max_ms", Percentile(latencies, 1.0));
    return 0;
}

// The device time that the boards needed: the calls' latencies on the busiest thread and the
// stream's words crossing at their clock.
double DeviceFloorMs()
{
    sim::TInspection seen = sim::Inspect();
    return (seen.DeviceTimeFloorSeconds + seen.StreamSeconds) * 1e3;
}

// Times `run` `count` times against the device floor; prints the medians and their ratio.
bool TimeAgainstFloor(const char* prefix, int count, const std::function<bool()>& run)
{
    std::vector<double> times;
    std::vector<double> floors;
    std::vector<double> ratios;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        double floorBefore = DeviceFloorMs();
        TClock::time_point start = TClock::now();
        ok &= run();
        times.push_back(Milliseconds(TClock::now() - start));
        floors.push_back(DeviceFloorMs() - floorBefore);
        ratios.push_back(times.back() / floors.back());
    }
    Print((std::string(prefix) + "_ms").c_str(), Median(times));
    Print((std::string(prefix) + "_floor_ms").c_str(), Median(floors));
    Print((std::string(prefix) + "_ratio").c_str(), Median(ratios));
    return ok;
}

// Where a run's time goes: each section's wall time against the device time it needed, the
// median of `count` runs. Taking the floor between sections costs a little time, so these runs
// are not the ones timed whole.
bool TimeSections(TWatchedForm& form, int count)
{
    struct TSection {
        const char* Name;
        const char* FirstLine;
        std::vector<double> Times;
        std::vector<double> Floors;
    };
    TSection sections[] = {{"slow_passes", "Slow DIO", {}, {}},
                           {"fast_tests", "Fast DIO: ", {}, {}},
                           {"fifo_check_and_verdict", "Checking FIFO sizes...", {}, {}}};
    struct TMark {
        TClock::time_point At;
        double FloorMs;
    };
    std::vector<TMark> marks;
    form.LineSeen = [&](const std::string& text) {
        for (const TSection& section : sections)
            if (text == section.FirstLine)
                marks.push_back({TClock::now(), DeviceFloorMs()});
    };
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        marks.clear();
        form.TestButtonClick(form.TestNewButton);
        marks.push_back({TClock::now(), DeviceFloorMs()});
        QCoreApplication::processEvents();
        ok = marks.size() == std::size(sections) + 1;
        for (size_t s = 0; ok && s < std::size(sections); ++s) {
            sections[s].Times.push_back(Milliseconds(marks[s + 1].At - marks[s].At));
            sections[s].Floors.push_back(marks[s + 1].FloorMs - marks[s].FloorMs);
        }
    }
    form.LineSeen = nullptr;
    for (const TSection& section : sections) {
        Print(("realistic_" + std::string(section.Name) + "_ms").c_str(), Median(section.Times));
        Print(("realistic_" + std::string(section.Name) + "_floor_ms").c_str(), Median(section.Floors));
    }
    return ok;
}

int RunRealistic(int count)
{
    if (!sim::LoadScenarioText("timing realistic\nboard 0 reference\nboard 1 test\n"))
        return 2;
    TWatchedForm form;
    form.show();
    QCoreApplication::processEvents();
    form.CheckTimeTimer(form.CheckTime);
    bool ok = TimeAgainstFloor("realistic_run", count, [&] {
        form.TestButtonClick(form.TestNewButton);
        QCoreApplication::processEvents();
        return form.PassFailState() == procedures::pfPass;
    });
    ok &= TimeSections(form, count);
    // The check on its own, as a run makes it after the fast tests.
    form.CheckTime->stop();
    ok &= TimeAgainstFloor("realistic_fifo_check", count, [&] {
        form.ResultMemo->Clear();
        procedures::CheckFifoSizes(form.Station(), 0, 1);
        return form.ResultMemo->Lines().last() == "FIFO sizes match.";
    });
    return ok ? 0 : 1;
}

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
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s window|window-no-status|bare|threads|realistic COUNT\n", argv[0]);
        return 2;
    }
    int count = std::max(1, std::atoi(argv[2]));
    // A station's database already holds the schema before its first run of the day.
    if (!records::TResultsStore(records::DatabaseAddress(QString())).Open())
        return 2;
    if (!sim::LoadScenarioText(GoodPair))
        return 2;
    if (std::strcmp(argv[1], "window") == 0)
        return RunWindow(count, true);
    if (std::strcmp(argv[1], "window-no-status") == 0)
        return RunWindow(count, false);
    if (std::strcmp(argv[1], "bare") == 0)
        return RunBare(count);
    if (std::strcmp(argv[1], "threads") == 0)
        return RunThreads(count);
    if (std::strcmp(argv[1], "realistic") == 0)
        return RunRealistic(count);
    std::fprintf(stderr, "unknown figure: %s\n", argv[1]);
    return 2;
}
