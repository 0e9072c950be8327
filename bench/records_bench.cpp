// The cost of keeping a run: one record written to a SQLite file in one transaction, as the
// window does at the end of every run (the UI thread waits for it).

#include "gzipdata.h"
#include "recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int LogLines = 120;            // about a full passing run's results log (4.3 kB)
constexpr int RawLines = 16400;          // about a full run's raw-data text (390 kB)
// The argument of the synced benchmark: each commit synced, as the station runs, or not.
constexpr int64_t CommitsNotSynced = 0;
constexpr int64_t CommitsSynced = 1;

records::TRunRecord SampleRun(bool passed)
{
    records::TRunRecord run;
    run.Started = QDateTime::currentDateTimeUtc();
    run.Ended = run.Started.addSecs(16);
    run.Host = "station";
    run.ProgramVersion = "1.0";
    run.Kind = "full";
    run.ClockMHz = 1;
    run.RefSlot = 0;
    run.RefPid = 0x800F;
    run.TestSlot = 1;
    run.TestPid = 0x800C;
    run.Passed = passed;
    for (const char* name : {"Basic Config", "Write ABC, Read D", "Write D, Read ABC", "Test 0", "Test 1", "Test 2",
                             "Test 3", "Fast DIO"})
        run.Sections.append({name, !passed && QString(name) == "Test 2"});
    run.Fifo = passed ? "match" : "not run";
    for (int i = 0; i < LogLines; ++i)
        run.Log += QStringLiteral("    StreamFrame read 2048 from REFERENCE board %1\n").arg(i);
    return run;
}

QString RawText()
{
    QString raw;
    for (int i = 0; i < RawLines; ++i)
        raw += QStringLiteral("got %1 expected %1,\n").arg(i % 0x10000, 4, 16, QChar('0'));
    return raw;
}

void BM_SavePassingRun(benchmark::State& state)
{
    QTemporaryDir dir;
    records::TRecorder recorder(records::TDatabaseAddress::Parse(dir.filePath("results.sqlite")), dir.path());
    records::TRunRecord run = SampleRun(true);
    for (auto _ : state) {
        if (!recorder.Record(run).isEmpty())
            state.SkipWithError("not saved");
    }
}
BENCHMARK(BM_SavePassingRun)->Unit(benchmark::kMillisecond);

// What a record on the disk before it is announced costs: the same save with each commit synced
// (synchronous=FULL, as the station runs) and with commits synced only at checkpoints
// (synchronous=NORMAL, set here on the store's connection for the comparison alone). Run with
// --benchmark_enable_random_interleaving=true so that the two take turns under the same load.
void BM_SavePassingRunSynced(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/records-bench-XXXXXX"));
    records::TRecorder recorder(records::TDatabaseAddress::Parse(dir.filePath("results.sqlite")), dir.path());
    records::TRunRecord run = SampleRun(true);
    if (!recorder.Record(run).isEmpty())
        state.SkipWithError("not saved");
    const bool synced = state.range(0) == CommitsSynced;
    for (const QString& name : QSqlDatabase::connectionNames())
        if (name.startsWith(QLatin1String("brisca-results-")))
            QSqlQuery(QSqlDatabase::database(name)).exec(synced ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    for (auto _ : state) {
        if (!recorder.Record(run).isEmpty())
            state.SkipWithError("not saved");
    }
    state.SetLabel(synced ? "synchronous=FULL" : "synchronous=NORMAL");
}
BENCHMARK(BM_SavePassingRunSynced)->Arg(CommitsNotSynced)->Arg(CommitsSynced)->Unit(benchmark::kMillisecond);

// A failing run also compresses and keeps its raw data.
void BM_SaveFailingRunWithRawData(benchmark::State& state)
{
    QTemporaryDir dir;
    records::TRecorder recorder(records::TDatabaseAddress::Parse(dir.filePath("results.sqlite")), dir.path());
    records::TRunRecord run = SampleRun(false);
    const QByteArray raw = RawText().toUtf8();
    for (auto _ : state) {
        run.RawData = records::GzipCompress(raw);
        if (!recorder.Record(run).isEmpty())
            state.SkipWithError("not saved");
    }
    state.counters["raw_kB"] = double(raw.size()) / 1024;
    state.counters["stored_kB"] = double(run.RawData.size()) / 1024;
}
BENCHMARK(BM_SaveFailingRunWithRawData)->Unit(benchmark::kMillisecond);

// What the first run of a session pays on top: opening the file and checking the schema.
void BM_OpenAndSaveFirstRun(benchmark::State& state)
{
    QTemporaryDir dir;
    records::TRunRecord run = SampleRun(true);
    for (auto _ : state) {
        records::TRecorder recorder(records::TDatabaseAddress::Parse(dir.filePath("results.sqlite")), dir.path());
        if (!recorder.Record(run).isEmpty())
            state.SkipWithError("not saved");
    }
}
BENCHMARK(BM_OpenAndSaveFirstRun)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
