// The results store on SQLite and on a real PostgreSQL server: round trips, schema, fallback.
#include "databaseaddress.h"
#include "gzipdata.h"
#include "historyreport.h"
#include "historywait.h"
#include "historywindow.h"
#include "historywriter.h"
#include "logcodec.h"
#include "pgbackend.h"
#include "recorder.h"
#include "recordjson.h"
#include "resultsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using records::TDatabaseAddress;
using records::TRecorder;
using records::TResultsStore;
using records::TRunRecord;
using tests::PostgresCluster;
using tests::TBackend;
using tests::TPostgres;

QDateTime At(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs); }

TRunRecord PassingRun(const char* started)
{
    TRunRecord run;
    run.Started = At(started);
    run.Ended = run.Started.addMSecs(16500);
    run.Host = "station-7";
    run.ProgramVersion = "1.0";
    run.Kind = "full";
    run.ClockMHz = 12;
    run.RefSlot = 0;
    run.RefPid = 0x800F;
    run.TestSlot = 1;
    run.TestPid = 0x800C;
    run.Passed = true;
    for (const char* name : {"Basic Config", "Write ABC, Read D", "Write D, Read ABC", "Test 0", "Test 1", "Test 2",
                             "Test 3", "Fast DIO"})
        run.Sections.append({name, false});
    run.Fifo = "match";
    run.FifoMeasuredBytes = 131072;
    run.FifoExpectedBytes = 131072;
    run.Log = "Overall: PASS\n\nBasic Config: PASS\n";
    return run;
}

TRunRecord FailingRun(const char* started)
{
    TRunRecord run = PassingRun(started);
    run.Passed = false;
    run.Sections = {{"Basic Config", false}, {"Write ABC, Read D", true}, {"Write D, Read ABC", true}};
    run.Fifo = "not run";
    run.FifoMeasuredBytes = 0;
    run.FifoExpectedBytes = 0;
    // Text that would break a statement built by pasting strings together.
    run.Log = "Overall: FAIL\nMismatch: 'x'; DROP TABLE runs; -- \"quoted\" \xe9t\xe9\n";
    run.RawData = records::GzipCompress(QByteArray("0000 FFFF 1234\n").repeated(500));
    return run;
}

TRunRecord SingleRunWithMismatch(const char* started)
{
    TRunRecord run = PassingRun(started);
    run.Kind = "single";
    run.SingleTest = 2;
    run.ClockMHz = 40;
    run.TestSlot = 31;
    run.TestPid = 0x800E;
    run.Sections = {{"Basic Config", false}, {"Write ABC, Read D", false}, {"Write D, Read ABC", false},
                    {"Test 2", false}, {"Fast DIO", false}};
    run.Fifo = "mismatch";
    run.FifoMeasuredBytes = 7679.5;
    run.FifoExpectedBytes = 8192;
    return run;
}

void ExpectSameRun(const TRunRecord& got, const TRunRecord& want)
{
    EXPECT_EQ(got.Started, want.Started);
    EXPECT_EQ(got.Ended, want.Ended);
    EXPECT_EQ(got.Host, want.Host);
    EXPECT_EQ(got.ProgramVersion, want.ProgramVersion);
    EXPECT_EQ(got.Kind, want.Kind);
    EXPECT_EQ(got.SingleTest, want.SingleTest);
    EXPECT_EQ(got.ClockMHz, want.ClockMHz);
    EXPECT_EQ(got.RefSlot, want.RefSlot);
    EXPECT_EQ(got.RefPid, want.RefPid);
    EXPECT_EQ(got.TestSlot, want.TestSlot);
    EXPECT_EQ(got.TestPid, want.TestPid);
    EXPECT_EQ(got.Passed, want.Passed);
    ASSERT_EQ(got.Sections.size(), want.Sections.size());
    for (int i = 0; i < want.Sections.size(); ++i) {
        EXPECT_EQ(got.Sections[i].Name, want.Sections[i].Name);
        EXPECT_EQ(got.Sections[i].Failed, want.Sections[i].Failed);
    }
    EXPECT_EQ(got.Fifo, want.Fifo);
    EXPECT_DOUBLE_EQ(got.FifoMeasuredBytes, want.FifoMeasuredBytes);
    EXPECT_EQ(got.FifoExpectedBytes, want.FifoExpectedBytes);
    EXPECT_EQ(got.Serial, want.Serial);
    EXPECT_EQ(got.StaticBits, want.StaticBits);
    EXPECT_EQ(got.StreamBits, want.StreamBits);
}

class RecordsTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        backend_ = std::make_unique<TBackend>(GetParam());
        if (!backend_->SkipReason().isEmpty())
            GTEST_SKIP() << "PostgreSQL: " << backend_->SkipReason().toStdString();
    }
    TBackend& Backend() { return *backend_; }

private:
    std::unique_ptr<TBackend> backend_;
};

std::string BackendName(const testing::TestParamInfo<bool>& info) { return info.param ? "PostgreSQL" : "SQLite"; }

TEST_P(RecordsTest, RunsComeBackAsTheyWereStored)
{
    TResultsStore store(Backend().Parsed());
    ASSERT_TRUE(store.Open()) << store.Error().toStdString();
    EXPECT_EQ(store.SchemaVersion(), TResultsStore::CurrentSchemaVersion);

    struct TCase {
        const char* name;
        TRunRecord run;
    } cases[] = {
        {"passing full run", PassingRun("2026-12-15T08:00:00.000Z")},
        {"failing run with raw data and awkward text", FailingRun("2026-12-15T09:30:00.250Z")},
        {"single test with a FIFO mismatch", SingleRunWithMismatch("2026-12-16T23:59:59.999Z")},
    };
    for (TCase& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(store.Save(row.run)) << store.Error().toStdString();
        ASSERT_GT(row.run.Id, 0);
        TRunRecord back;
        ASSERT_TRUE(store.Run(row.run.Id, back)) << store.Error().toStdString();
        ExpectSameRun(back, row.run);
        EXPECT_EQ(back.Uuid, row.run.Uuid);
        EXPECT_EQ(back.Log, row.run.Log);
        EXPECT_EQ(back.RawData, row.run.RawData);
    }
    // The injected text stayed text.
    QList<TRunRecord> all;
    ASSERT_TRUE(store.History({}, all));
    EXPECT_EQ(all.size(), 3);
}

TEST_P(RecordsTest, HistoryAndYieldFollowTheirFilters)
{
    TResultsStore store(Backend().Parsed());
    QList<TRunRecord> runs = {PassingRun("2026-12-15T08:00:00.000Z"), FailingRun("2026-12-15T09:00:00.000Z"),
                              PassingRun("2026-12-15T10:00:00.000Z"), SingleRunWithMismatch("2026-12-16T08:00:00.000Z"),
                              FailingRun("2026-12-16T09:00:00.000Z")};
    runs[4].Sections = {{"Basic Config", true}};
    for (TRunRecord& run : runs)
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();

    auto ids = [&](const records::THistoryFilter& filter) {
        QList<TRunRecord> found;
        EXPECT_TRUE(store.History(filter, found)) << store.Error().toStdString();
        QList<qint64> result;
        for (const TRunRecord& run : found)
            result << run.Id;
        return result;
    };
    records::THistoryFilter last2;
    last2.Last = 2;
    records::THistoryFilter failures;
    failures.FailuresOnly = true;
    records::THistoryFilter firstDay;
    firstDay.Until = At("2026-12-16T00:00:00.000Z");
    records::THistoryFilter secondDay;
    secondDay.Since = At("2026-12-16T00:00:00.000Z");
    EXPECT_EQ(ids({}), (QList<qint64>{runs[4].Id, runs[3].Id, runs[2].Id, runs[1].Id, runs[0].Id}));
    EXPECT_EQ(ids(last2), (QList<qint64>{runs[4].Id, runs[3].Id}));
    EXPECT_EQ(ids(failures), (QList<qint64>{runs[4].Id, runs[1].Id}));
    EXPECT_EQ(ids(firstDay), (QList<qint64>{runs[2].Id, runs[1].Id, runs[0].Id}));
    EXPECT_EQ(ids(secondDay), (QList<qint64>{runs[4].Id, runs[3].Id}));

    QList<TRunRecord> listed;
    ASSERT_TRUE(store.History(failures, listed));
    EXPECT_EQ(listed[0].FirstFailure(), "Basic Config");
    EXPECT_EQ(listed[1].FirstFailure(), "Write ABC, Read D");

    QList<records::TDayYield> days;
    ASSERT_TRUE(store.Yield({}, days)) << store.Error().toStdString();
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].Day, "2026-12-15");
    EXPECT_EQ(days[0].Runs, 3);
    EXPECT_EQ(days[0].Passes, 2);
    // Runs without a serial are no boards: counted apart, in no yield.
    EXPECT_EQ(days[0].Boards, 0);
    EXPECT_EQ(days[0].FirstRuns, 0);
    EXPECT_EQ(days[0].Unserialised, 3);
    EXPECT_EQ(days[0].UnserialisedPasses, 2);
    EXPECT_EQ(days[0].FailuresBySection, (QList<QPair<QString, int>>{{"Write ABC, Read D", 1}}));
    // The single-test run counts as a run, not as a board's pass through the line.
    EXPECT_EQ(days[1].Runs, 2);
    EXPECT_EQ(days[1].SingleTests, 1);
    EXPECT_EQ(days[1].Unserialised, 1);
    EXPECT_EQ(days[1].FailuresBySection, (QList<QPair<QString, int>>{{"Basic Config", 1}}));
}

TEST_P(RecordsTest, AnOlderSchemaIsUpgradedAndItsRunsKept)
{
    {
        TResultsStore old(Backend().Parsed());
        ASSERT_TRUE(old.Open(1)) << old.Error().toStdString();
        EXPECT_EQ(old.SchemaVersion(), 1);
    }
    // A failing run as version 1 stored it: no first failure of its own yet.
    Backend().Exec("INSERT INTO runs (started_utc, ended_utc, host, program_version, kind, clock_mhz, ref_slot,"
                   " ref_pid, test_slot, test_pid, verdict, fifo, log) VALUES ('2026-12-01T10:00:00.000Z',"
                   " '2026-12-01T10:00:05.000Z', 'old', '0.9', 'full', 1, 0, 32783, 1, 32780, 'FAIL', 'not run', 'L')");
    Backend().Exec("INSERT INTO sections (run_id, position, name, verdict) VALUES (1, 0, 'Basic Config', 'PASS'),"
                   " (1, 1, 'Write D, Read ABC', 'FAIL')");

    TResultsStore store(Backend().Parsed());
    ASSERT_TRUE(store.Open()) << store.Error().toStdString();
    EXPECT_EQ(store.SchemaVersion(), TResultsStore::CurrentSchemaVersion);
    QList<records::TDayYield> days;
    ASSERT_TRUE(store.Yield({}, days));
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0].FailuresBySection, (QList<QPair<QString, int>>{{"Write D, Read ABC", 1}}));
    TRunRecord older;
    ASSERT_TRUE(store.Run(1, older)) << store.Error().toStdString();
    EXPECT_EQ(older.Station, "old") << "an older run's station is its host";
    TRunRecord run = PassingRun("2026-12-02T10:00:00.000Z");
    EXPECT_TRUE(store.Save(run)) << store.Error().toStdString();
}

// A fixed set of runs whose figures were worked out by hand: boards with retests, a board whose
// FIFO warned, runs without a serial and single tests, over two days.
TEST_P(RecordsTest, YieldCountsBoardsNotRuns)
{
    TResultsStore store(Backend().Parsed());
    struct TRun {
        const char* started;
        const char* serial;
        const char* kind;
        bool passed;
        bool fifoWarning;
        quint32 staticBits;
        quint16 streamBits;
        int attempt;  // as the store counts it
    } plan[] = {
        {"2026-12-15T08:00:00.000Z", "A", "full", false, false, 0x20, 0, 1},
        {"2026-12-15T08:30:00.000Z", "B", "full", true, false, 0, 0, 1},
        {"2026-12-15T09:00:00.000Z", "A", "full", true, false, 0, 0, 2},
        {"2026-12-15T10:00:00.000Z", "C", "full", true, true, 0, 0, 1},
        {"2026-12-15T11:00:00.000Z", "", "full", true, false, 0, 0, 0},
        {"2026-12-15T11:30:00.000Z", "", "full", false, false, 0x20, 0, 0},
        {"2026-12-15T12:00:00.000Z", "A", "single", false, false, 0x20, 0, 0},
        {"2026-12-16T08:00:00.000Z", "D", "full", false, false, 0, 0x8, 1},
        {"2026-12-16T09:00:00.000Z", "C", "old-board", true, false, 0, 0, 2},
        {"2026-12-16T10:00:00.000Z", "E", "full", true, false, 0, 0, 1},
        {"2026-12-16T10:30:00.000Z", "E", "single", true, false, 0, 0, 0},
    };
    QList<TRunRecord> saved;
    for (const TRun& row : plan) {
        TRunRecord run = row.passed ? PassingRun(row.started) : FailingRun(row.started);
        run.Serial = row.serial;
        run.Kind = row.kind;
        run.SingleTest = run.Kind == "single" ? 1 : -1;
        run.StaticBits = row.staticBits;
        run.StreamBits = row.streamBits;
        if (row.fifoWarning) {
            run.Fifo = "mismatch";
            run.FifoMeasuredBytes = 129536;
        }
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
        EXPECT_EQ(run.Attempt, row.attempt) << row.started;
        saved << run;
    }

    struct TFigures {
        const char* day;
        int runs, singles, boards, firstRuns, firstPassed, finalPassed, retests, warnings, unserialised, unserialisedPasses;
    } want[] = {
        // A failed first and passed on retest; B passed; C passed with a warning and again the day after.
        {"2026-12-15", 7, 1, 3, 3, 2, 3, 1, 1, 2, 1},
        // C's second run is a retest of a board first tested the day before; D failed; E passed.
        {"2026-12-16", 4, 1, 3, 2, 1, 1, 1, 0, 0, 0},
    };
    QList<records::TDayYield> days;
    ASSERT_TRUE(store.Yield({}, days)) << store.Error().toStdString();
    ASSERT_EQ(days.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(want[i].day);
        const records::TDayYield& day = days[i];
        EXPECT_EQ(day.Day, want[i].day);
        EXPECT_EQ(day.Runs, want[i].runs);
        EXPECT_EQ(day.SingleTests, want[i].singles);
        EXPECT_EQ(day.Boards, want[i].boards);
        EXPECT_EQ(day.FirstRuns, want[i].firstRuns);
        EXPECT_EQ(day.FirstPassed, want[i].firstPassed);
        EXPECT_EQ(day.FinalPassed, want[i].finalPassed);
        EXPECT_EQ(day.Retests, want[i].retests);
        EXPECT_EQ(day.FifoWarnings, want[i].warnings);
        EXPECT_EQ(day.Unserialised, want[i].unserialised);
        EXPECT_EQ(day.UnserialisedPasses, want[i].unserialisedPasses);
    }
    EXPECT_NEAR(days[0].FirstPassYield(), 200.0 / 3, 1e-9);
    EXPECT_EQ(days[0].FinalYield(), 100.0);
    EXPECT_EQ(days[1].FirstPassYield(), 50.0);
    // A board's first run is its first ever, not the first within the period asked for.
    records::THistoryFilter secondDay;
    secondDay.Since = At("2026-12-16T00:00:00.000Z");
    ASSERT_TRUE(store.Yield(secondDay, days));
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0].FirstRuns, 2);
    EXPECT_EQ(days[0].Retests, 1);

    // One board's runs, oldest first, single tests included.
    records::THistoryFilter boardA;
    boardA.Serial = "A";
    boardA.OldestFirst = true;
    QList<TRunRecord> runs;
    ASSERT_TRUE(store.History(boardA, runs));
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0].Id, saved[0].Id);
    EXPECT_EQ(runs[1].Attempt, 2);
    EXPECT_EQ(runs[2].Kind, "single");
    EXPECT_EQ(runs[0].Sections.size(), saved[0].Sections.size());
    EXPECT_EQ(runs[0].StaticBits, 0x20u);

    // The passing run with a FIFO warning, as --warnings lists it.
    records::THistoryFilter warnings;
    warnings.WarningsOnly = true;
    ASSERT_TRUE(store.History(warnings, runs));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].Serial, "C");
    EXPECT_EQ(runs[0].VerdictText(), "PASS, FIFO warning");

    // Static bit 5 failed on board A (twice, one board) and on a run without a serial; stream bit 3 on D.
    QList<records::TBitCount> bits;
    ASSERT_TRUE(store.Bits({}, bits)) << store.Error().toStdString();
    ASSERT_EQ(bits.size(), 2);
    EXPECT_FALSE(bits[0].Stream);
    EXPECT_EQ(bits[0].Bit, 5);
    EXPECT_EQ(bits[0].Boards, 1);
    EXPECT_EQ(bits[0].Unserialised, 1);
    EXPECT_TRUE(bits[1].Stream);
    EXPECT_EQ(bits[1].Bit, 3);
    EXPECT_EQ(bits[1].Boards, 1);
    ASSERT_TRUE(store.Bits(secondDay, bits));
    EXPECT_EQ(bits.size(), 1);
}

// A board that failed different bits on different runs counts once for each of them; runs
// without a serial count one by one.
TEST_P(RecordsTest, FailingBitsCountEachBoardOncePerBit)
{
    TResultsStore store(Backend().Parsed());
    struct TRun {
        const char* serial;
        quint32 staticBits;
        quint16 streamBits;
    } plan[] = {{"A", 0x20, 0}, {"B", 0x40, 0x1}, {"A", 0x60, 0}, {"", 0x40, 0}, {"", 0x40, 0}, {"C", 0, 0x1}};
    int minute = 0;
    for (const TRun& row : plan) {
        TRunRecord run = FailingRun(qPrintable(QStringLiteral("2026-12-15T08:%1:00.000Z").arg(minute++, 2, 10, QChar('0'))));
        run.Serial = row.serial;
        run.StaticBits = row.staticBits;
        run.StreamBits = row.streamBits;
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
    }
    QList<records::TBitCount> bits;
    ASSERT_TRUE(store.Bits({}, bits)) << store.Error().toStdString();
    struct TWant {
        bool stream;
        int bit, boards, unserialised;
    } want[] = {{false, 5, 1, 0}, {false, 6, 2, 2}, {true, 0, 2, 0}};
    ASSERT_EQ(bits.size(), int(std::size(want)));
    for (int i = 0; i < bits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bits[i].Stream, want[i].stream);
        EXPECT_EQ(bits[i].Bit, want[i].bit);
        EXPECT_EQ(bits[i].Boards, want[i].boards);
        EXPECT_EQ(bits[i].Unserialised, want[i].unserialised);
    }
}

// Boards failing the same bit one after another point at the fixture; a pass or another fault
// in between ends the row, and a retest of one board is no second board.
TEST_P(RecordsTest, TheSameBitOnBoardAfterBoardRaisesTheFixtureAlarm)
{
    TResultsStore store(Backend().Parsed());
    struct TRun {
        const char* serial;
        bool passed;
        quint32 staticBits;
        bool alarm;
    } plan[] = {
        {"P1", false, 0x1000, false}, {"P1", false, 0x1000, false}, {"P2", false, 0x1000, false},
        {"P3", true, 0, false},       {"P4", false, 0x1000, false}, {"", false, 0x1000, false},
        {"P5", false, 0x3000, false}, {"P6", false, 0x1000, true},  {"P7", false, 0x2000, false},
    };
    QDateTime started = At("2026-12-15T08:00:00.000Z");
    for (const TRun& row : plan) {
        SCOPED_TRACE(row.serial);
        started = started.addSecs(60);
        TRunRecord run = row.passed ? PassingRun("2026-12-15T08:00:00.000Z") : FailingRun("2026-12-15T08:00:00.000Z");
        run.Started = started;
        run.Serial = row.serial;
        run.StaticBits = row.staticBits;
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
        EXPECT_EQ(run.FixtureAlarm.isEmpty(), !row.alarm) << run.FixtureAlarm.toStdString();
        if (row.alarm) {
            EXPECT_EQ(run.FixtureAlarm, "Fixture alarm: static bit 12 failed on 3 boards in a row; the cable or the "
                                        "reference board is the likely cause.");
            TRunRecord back;
            ASSERT_TRUE(store.Run(run.Id, back));
            EXPECT_EQ(back.FixtureAlarm, run.FixtureAlarm);
        }
    }
}

// Two stations on one host, boards failing the same bit in turn: each station counts its own.
TEST_P(RecordsTest, TwoStationsOnOneHostNeverMixTheirBoardsInTheFixtureAlarm)
{
    TResultsStore store(Backend().Parsed());
    struct TRun {
        const char* station;
        const char* serial;
        bool alarm;
    } plan[] = {
        {"Bench 1", "A", false}, {"Bench 2", "B", false}, {"Bench 1", "C", false},
        {"Bench 2", "D", false}, {"Bench 1", "E", true},
    };
    QDateTime started = At("2026-12-15T08:00:00.000Z");
    for (const TRun& row : plan) {
        SCOPED_TRACE(row.serial);
        started = started.addSecs(60);
        TRunRecord run = FailingRun("2026-12-15T08:00:00.000Z");
        run.Started = started;
        run.Host = "line-pc";
        run.Station = row.station;
        run.Serial = row.serial;
        run.StaticBits = 0x1000;
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
        EXPECT_EQ(run.FixtureAlarm.isEmpty(), !row.alarm) << run.FixtureAlarm.toStdString();
        TRunRecord back;
        ASSERT_TRUE(store.Run(run.Id, back));
        EXPECT_EQ(back.Station, row.station);
    }
}

TEST_P(RecordsTest, ADatabaseOfTheSchemaBeforeBoardsIsUpgradedWithEveryRun)
{
    {
        TResultsStore old(Backend().Parsed());
        ASSERT_TRUE(old.Open(records::BoardSchemaVersion - 1)) << old.Error().toStdString();
    }
    Backend().Exec("INSERT INTO runs (started_utc, ended_utc, host, program_version, kind, clock_mhz, ref_slot,"
                   " ref_pid, test_slot, test_pid, verdict, first_failure, fifo, log) VALUES"
                   " ('2026-12-01T10:00:00.000Z', '2026-12-01T10:00:05.000Z', 'old', '0.9', 'full', 1, 0, 32783, 1,"
                   " 32780, 'FAIL', 'Write D, Read ABC', 'not run', 'L1'),"
                   " ('2026-12-01T11:00:00.000Z', '2026-12-01T11:00:05.000Z', 'old', '0.9', 'full', 1, 0, 32783, 1,"
                   " 32780, 'PASS', NULL, 'mismatch', 'L2')");
    Backend().Exec("INSERT INTO sections (run_id, position, name, verdict) VALUES (1, 0, 'Basic Config', 'PASS'),"
                   " (1, 1, 'Write D, Read ABC', 'FAIL'), (2, 0, 'Basic Config', 'PASS')");

    TResultsStore store(Backend().Parsed());
    ASSERT_TRUE(store.Open()) << store.Error().toStdString();
    EXPECT_EQ(store.SchemaVersion(), TResultsStore::CurrentSchemaVersion);
    QList<TRunRecord> runs;
    ASSERT_TRUE(store.History({}, runs));
    ASSERT_EQ(runs.size(), 2);
    for (const TRunRecord& run : runs) {
        EXPECT_EQ(run.Serial, "");
        EXPECT_EQ(run.Attempt, 0);
        EXPECT_EQ(run.StaticBits, 0u);
    }
    EXPECT_EQ(runs[0].VerdictText(), "PASS, FIFO warning");
    TRunRecord first;
    ASSERT_TRUE(store.Run(1, first));
    EXPECT_EQ(first.Log, "L1");
    EXPECT_EQ(first.Sections.size(), 2);
    QList<records::TDayYield> days;
    ASSERT_TRUE(store.Yield({}, days));
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0].Unserialised, 2);
    EXPECT_EQ(days[0].FifoWarnings, 1);
    TRunRecord next = PassingRun("2026-12-02T10:00:00.000Z");
    next.Serial = "4711";
    ASSERT_TRUE(store.Save(next)) << store.Error().toStdString();
    EXPECT_EQ(next.Attempt, 1);
}

// Raw data stored with qCompress before gzip becomes gzip in the upgrade; what it says is kept.
TEST_P(RecordsTest, TheUpgradeRewritesOlderRawDataAsGzip)
{
    {
        TResultsStore old(Backend().Parsed());
        ASSERT_TRUE(old.Open(records::BoardSchemaVersion)) << old.Error().toStdString();
    }
    const QByteArray text = QByteArray("0000 FFFF 1234\n").repeated(300);
    const QString columns = "INSERT INTO runs (started_utc, ended_utc, host, program_version, kind, clock_mhz, ref_slot,"
                            " ref_pid, test_slot, test_pid, verdict, fifo, log, raw_data) VALUES ('2026-12-01T10:00:00.000Z',"
                            " '2026-12-01T10:00:05.000Z', 'old', '0.9', 'full', 1, 0, 32783, 1, 32780, 'FAIL', 'not run',"
                            " 'L', %1)";
    Backend().Exec(columns.arg(Backend().BlobLiteral(qCompress(text))));
    Backend().Exec(columns.arg("NULL"));

    TResultsStore store(Backend().Parsed());
    ASSERT_TRUE(store.Open()) << store.Error().toStdString();
    EXPECT_EQ(store.SchemaVersion(), TResultsStore::CurrentSchemaVersion);
    TRunRecord converted;
    ASSERT_TRUE(store.Run(1, converted));
    ASSERT_GE(converted.RawData.size(), 2);
    EXPECT_EQ(converted.RawData.left(2), QByteArray("\x1f\x8b"));
    QByteArray back;
    ASSERT_TRUE(records::RawDataText(converted.RawData, back));
    EXPECT_EQ(back, text);
    TRunRecord without;
    ASSERT_TRUE(store.Run(2, without));
    EXPECT_TRUE(without.RawData.isEmpty());
}

TEST_P(RecordsTest, ANewerSchemaIsRefusedInOneLine)
{
    {
        TResultsStore store(Backend().Parsed());
        ASSERT_TRUE(store.Open());
    }
    const int newer = TResultsStore::CurrentSchemaVersion + 1;
    Backend().Exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(newer));
    TResultsStore store(Backend().Parsed());
    EXPECT_FALSE(store.Open());
    EXPECT_TRUE(store.Error().contains(QStringLiteral("schema version %1, newer than this station's %2")
                                           .arg(newer)
                                           .arg(TResultsStore::CurrentSchemaVersion)))
        << store.Error().toStdString();
    EXPECT_FALSE(store.Error().contains('\n'));

    // A run is still kept: in the fallback file, with a line that says why.
    TRecorder recorder(Backend().Parsed(), Backend().Dir().filePath("spare"));
    TRunRecord run = PassingRun("2026-12-02T10:00:00.000Z");
    QString note = recorder.Record(run);
    EXPECT_TRUE(note.startsWith("Result not saved: ")) << note.toStdString();
    EXPECT_TRUE(note.contains("newer")) << note.toStdString();
    EXPECT_TRUE(QFile::exists(recorder.FallbackPath()));
}

TEST_P(RecordsTest, StoringARunAgainChangesNothing)
{
    TResultsStore store(Backend().Parsed());
    TRunRecord run = FailingRun("2026-12-15T08:00:00.000Z");
    run.Uuid = "3e1f6a52-5d0c-4b7e-9a61-0c2b8d7f4e19";
    ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
    TRunRecord again = run;
    again.Id = 0;
    ASSERT_TRUE(store.Save(again)) << store.Error().toStdString();
    EXPECT_EQ(again.Id, run.Id);
    QList<TRunRecord> runs;
    ASSERT_TRUE(store.History({}, runs));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].Sections.size(), run.Sections.size());
}

// A batch is stored as runs one by one would be, each seeing those before it; a record that cannot
// be stored leaves the whole batch out.
TEST_P(RecordsTest, ABatchIsStoredWholeOrNotAtAll)
{
    TResultsStore store(Backend().Parsed());
    store.SetFixtureAlarmBoards(2);
    QList<TRunRecord> batch = {FailingRun("2026-12-15T08:00:00.000Z"), FailingRun("2026-12-15T08:01:00.000Z"),
                               FailingRun("2026-12-15T08:02:00.000Z")};
    const char* serials[] = {"B1", "B1", "B2"};
    for (int i = 0; i < batch.size(); ++i) {
        batch[i].Serial = serials[i];
        batch[i].StaticBits = 0x10;
    }
    ASSERT_TRUE(store.SaveAll(batch)) << store.Error().toStdString();
    EXPECT_EQ(batch[0].Attempt, 1);
    EXPECT_EQ(batch[1].Attempt, 2);
    EXPECT_EQ(batch[2].Attempt, 1);
    EXPECT_TRUE(batch[1].FixtureAlarm.isEmpty());
    EXPECT_FALSE(batch[2].FixtureAlarm.isEmpty());
    for (const TRunRecord& run : batch) {
        TRunRecord back;
        ASSERT_TRUE(store.Run(run.Id, back)) << store.Error().toStdString();
        ExpectSameRun(back, run);
        EXPECT_EQ(back.Log, run.Log);
    }

    QList<TRunRecord> broken = {PassingRun("2026-12-16T08:00:00.000Z"), PassingRun("2026-12-16T08:01:00.000Z")};
    broken[1].Kind = QString();  // NOT NULL
    EXPECT_FALSE(store.SaveAll(broken));
    EXPECT_FALSE(store.Error().isEmpty());
    EXPECT_EQ(broken[0].Id, 0);
    QList<TRunRecord> runs;
    ASSERT_TRUE(store.History({}, runs)) << store.Error().toStdString();
    EXPECT_EQ(runs.size(), batch.size());
}

// Version 2 rows have no identity; the upgrade keeps them, and new runs are kept once.
TEST_P(RecordsTest, AVersion2DatabaseKeepsItsRunsAndGainsIdentities)
{
    {
        TResultsStore old(Backend().Parsed());
        ASSERT_TRUE(old.Open(2)) << old.Error().toStdString();
    }
    for (int i = 0; i < 2; ++i)
        Backend().Exec("INSERT INTO runs (started_utc, ended_utc, host, program_version, kind, clock_mhz, ref_slot,"
                       " ref_pid, test_slot, test_pid, verdict, fifo, log) VALUES ('2026-12-01T10:00:00.000Z',"
                       " '2026-12-01T10:00:05.000Z', 'old', '0.9', 'full', 1, 0, 32783, 1, 32780, 'PASS', 'match', 'L')");
    TResultsStore store(Backend().Parsed());
    TRunRecord run = PassingRun("2026-12-02T10:00:00.000Z");
    ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
    EXPECT_EQ(store.SchemaVersion(), TResultsStore::CurrentSchemaVersion);
    ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
    QList<TRunRecord> runs;
    ASSERT_TRUE(store.History({}, runs));
    EXPECT_EQ(runs.size(), 3);
}

// Six stations start on a database that does not exist yet: each creates the schema or finds it
// made, and every run is stored, none sent to the fallback file.
TEST_P(RecordsTest, SixStationsCreateAFreshSchemaAtOnce)
{
    QFile scenario(Backend().Dir().filePath("bench.txt"));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    scenario.write("timing instant\nboard 0 reference\nboard 1 test\n");
    scenario.close();
    constexpr int Stations = 6;
    constexpr int RunsEach = 3;
    QList<std::shared_ptr<QProcess>> stations;
    for (int i = 0; i < Stations; ++i) {
        auto process = std::make_shared<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "BRISCA_DB"})
            environment.remove(name);
        environment.insert("TOLVEX_SIM", scenario.fileName());
        environment.insert("XDG_DATA_HOME", Backend().Dir().filePath("data"));
        // Six simulated stations on one PC: each its own lock.
        environment.insert("BRISCA_STATION_LOCK", Backend().Dir().filePath(QStringLiteral("station-%1.lock").arg(i)));
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(BRISCA_PROGRAM),
                       {"--run", "--repeat", QString::number(RunsEach), "--db", Backend().Address()});
        stations << process;
    }
    for (auto& process : stations) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0);
        EXPECT_EQ(process->readAllStandardError().toStdString(), "");
    }
    TResultsStore store(Backend().Parsed());
    QList<TRunRecord> runs;
    ASSERT_TRUE(store.History({}, runs)) << store.Error().toStdString();
    EXPECT_EQ(runs.size(), Stations * RunsEach);
    EXPECT_EQ(store.SchemaVersion(), TResultsStore::CurrentSchemaVersion);
}

// Whole days' yield figures are kept as runs are stored; the same day counted from its runs (a
// range that ends a millisecond short of the day's end) must agree, whatever order runs came in.
void ExpectKeptDaysAgreeWithTheirRuns(TResultsStore& store, const QStringList& dayNames)
{
    for (const QString& name : dayNames) {
        SCOPED_TRACE(name.toStdString());
        records::THistoryFilter whole;
        whole.Since = At((name + "T00:00:00.000Z").toLatin1());
        whole.Until = whole.Since.addDays(1);
        records::THistoryFilter counted = whole;
        counted.Until = whole.Until.addMSecs(-1);
        QList<records::TDayYield> kept;
        QList<records::TDayYield> fromRuns;
        ASSERT_TRUE(store.Yield(whole, kept)) << store.Error().toStdString();
        ASSERT_TRUE(store.Yield(counted, fromRuns)) << store.Error().toStdString();
        ASSERT_EQ(kept.size(), 1);
        ASSERT_EQ(fromRuns.size(), 1);
        const records::TDayYield& a = kept[0];
        const records::TDayYield& b = fromRuns[0];
        EXPECT_EQ(a.Day, b.Day);
        EXPECT_EQ(a.Runs, b.Runs);
        EXPECT_EQ(a.Passes, b.Passes);
        EXPECT_EQ(a.SingleTests, b.SingleTests);
        EXPECT_EQ(a.Boards, b.Boards);
        EXPECT_EQ(a.FirstRuns, b.FirstRuns);
        EXPECT_EQ(a.FirstPassed, b.FirstPassed);
        EXPECT_EQ(a.FinalPassed, b.FinalPassed);
        EXPECT_EQ(a.Retests, b.Retests);
        EXPECT_EQ(a.FifoWarnings, b.FifoWarnings);
        EXPECT_EQ(a.Unserialised, b.Unserialised);
        EXPECT_EQ(a.UnserialisedPasses, b.UnserialisedPasses);
        EXPECT_EQ(a.FailuresBySection, b.FailuresBySection);
    }
}

TEST_P(RecordsTest, KeptYieldFiguresAgreeWithTheRunsInWhateverOrderTheyCame)
{
    TResultsStore store(Backend().Parsed());
    struct TRun {
        const char* started;
        const char* serial;
        const char* kind;
        bool passed;
    } plan[] = {
        // B's later runs are stored first: its run of the 15th, moved in late, becomes its first.
        {"2026-12-16T09:00:00.000Z", "B", "full", false},
        {"2026-12-17T09:00:00.000Z", "B", "full", true},
        {"2026-12-15T09:00:00.000Z", "B", "full", true},
        {"2026-12-15T10:00:00.000Z", "A", "full", false},
        {"2026-12-15T10:00:00.000Z", "A", "full", true},  // same start: the later id is the later run
        {"2026-12-16T10:00:00.000Z", "A", "single", false},
        {"2026-12-16T11:00:00.000Z", "", "full", true},
        {"2026-12-16T12:00:00.000Z", "C", "old-board", false},
        {"2026-12-16T08:00:00.000Z", "C", "full", false},  // earlier, stored later, same day
        {"2026-12-17T08:00:00.000Z", "C", "full", true},
        {"2026-12-14T23:59:59.999Z", "D", "full", false},
    };
    for (const TRun& row : plan) {
        TRunRecord run = row.passed ? PassingRun(row.started) : FailingRun(row.started);
        run.Serial = row.serial;
        run.Kind = row.kind;
        run.SingleTest = run.Kind == "single" ? 1 : -1;
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
    }
    ExpectKeptDaysAgreeWithTheirRuns(store, {"2026-12-15", "2026-12-16", "2026-12-17"});
    QList<records::TDayYield> days;
    ASSERT_TRUE(store.Yield({}, days));
    ASSERT_EQ(days.size(), 4);
    EXPECT_EQ(days[1].FirstRuns, 2);  // A and B, whose first run came in last
    EXPECT_EQ(days[1].FirstPassed, 1);
    EXPECT_EQ(days[1].FinalPassed, 2);
    EXPECT_EQ(days[2].Retests, 2);
    // A range that starts and ends inside days: the part-days counted from runs, the day between kept.
    records::THistoryFilter middle;
    middle.Since = At("2026-12-15T09:30:00.000Z");
    middle.Until = At("2026-12-17T08:30:00.000Z");
    ASSERT_TRUE(store.Yield(middle, days));
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(days[0].Runs, 2);
    EXPECT_EQ(days[1].Runs, 5);
    EXPECT_EQ(days[2].Runs, 1);
    EXPECT_EQ(days[2].Retests, 1);
}

// A store of the schema before compact logs, its logs plain text: the upgrade moves and packs every
// log, keeps raw data as gzip, and builds the kept yield figures from the runs it finds.
TEST_P(RecordsTest, TheUpgradeToPackedLogsKeepsEveryRunWhole)
{
    {
        TResultsStore old(Backend().Parsed());
        ASSERT_TRUE(old.Open(records::CompactSchemaVersion - 1)) << old.Error().toStdString();
    }
    const QByteArray raw = records::GzipCompress(QByteArray("0000 FFFF 1234\n").repeated(300));
    const QString insert = "INSERT INTO runs (started_utc, ended_utc, host, program_version, kind, clock_mhz, ref_slot,"
                           " ref_pid, test_slot, test_pid, verdict, first_failure, fifo, log, raw_data, serial) VALUES"
                           " ('%1', '%1', 'old', '0.9', 'full', 1, 0, 32783, 1, 32780, '%2', %3, 'match', '%4', %5, '%6')";
    Backend().Exec(insert.arg("2026-12-01T10:00:00.000Z", "FAIL", "'Test 0'", "Overall: FAIL\nd\xc3\xa9j\xc3\xa0 vu",
                              Backend().BlobLiteral(raw), "S1"));
    Backend().Exec(insert.arg("2026-12-01T11:00:00.000Z", "PASS", "NULL", "", "NULL", "S1"));
    Backend().Exec(insert.arg("2026-12-02T09:00:00.000Z", "PASS", "NULL", "Overall: PASS", "NULL", "S2"));
    Backend().Exec("INSERT INTO sections (run_id, position, name, verdict) VALUES (1, 0, 'Basic Config', 'PASS'),"
                   " (1, 1, 'Test 0', 'FAIL')");

    TResultsStore store(Backend().Parsed());
    ASSERT_TRUE(store.Open()) << store.Error().toStdString();
    EXPECT_EQ(store.SchemaVersion(), TResultsStore::CurrentSchemaVersion);
    struct TCase {
        qint64 id;
        QString log;
        QByteArray raw;
    } cases[] = {{1, QString::fromUtf8("Overall: FAIL\nd\xc3\xa9j\xc3\xa0 vu"), raw}, {2, "", {}}, {3, "Overall: PASS", {}}};
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.id);
        TRunRecord back;
        ASSERT_TRUE(store.Run(row.id, back)) << store.Error().toStdString();
        EXPECT_EQ(back.Log, row.log);
        EXPECT_EQ(back.RawData, row.raw);
    }
    TRunRecord first;
    ASSERT_TRUE(store.Run(1, first));
    EXPECT_EQ(first.Sections.size(), 2);
    EXPECT_EQ(Backend().Scalar("SELECT COUNT(*) FROM run_logs"), "3");
    ExpectKeptDaysAgreeWithTheirRuns(store, {"2026-12-01", "2026-12-02"});
    // Runs stored after the upgrade count on from the figures it built.
    TRunRecord retest = PassingRun("2026-12-02T10:00:00.000Z");
    retest.Serial = "S1";
    ASSERT_TRUE(store.Save(retest)) << store.Error().toStdString();
    EXPECT_EQ(retest.Attempt, 3);
    ExpectKeptDaysAgreeWithTheirRuns(store, {"2026-12-01", "2026-12-02"});
}

// The upgrade is one transaction: one that fails halfway (here a view of the test's own that
// depends on the column the upgrade moves) leaves the older schema as it was, and a later try works.
TEST_P(RecordsTest, AnUpgradeThatFailsHalfwayLeavesTheOlderSchemaWorking)
{
    {
        TResultsStore old(Backend().Parsed());
        ASSERT_TRUE(old.Open(records::CompactSchemaVersion - 1)) << old.Error().toStdString();
    }
    Backend().Exec("INSERT INTO runs (started_utc, ended_utc, host, program_version, kind, clock_mhz, ref_slot,"
                   " ref_pid, test_slot, test_pid, verdict, fifo, log, serial) VALUES ('2026-12-01T10:00:00.000Z',"
                   " '2026-12-01T10:00:05.000Z', 'old', '0.9', 'full', 1, 0, 32783, 1, 32780, 'PASS', 'match',"
                   " 'the old log', 'S1')");
    Backend().Exec("INSERT INTO sections (run_id, position, name, verdict) VALUES (1, 0, 'Basic Config', 'PASS')");
    Backend().Exec("CREATE VIEW run_texts AS SELECT id, log FROM runs");
    {
        TResultsStore store(Backend().Parsed());
        EXPECT_FALSE(store.Open());
        EXPECT_TRUE(store.Error().startsWith("cannot upgrade the results database")) << store.Error().toStdString();
    }
    EXPECT_EQ(Backend().Scalar("SELECT version FROM schema_version"),
              QString::number(records::CompactSchemaVersion - 1));
    EXPECT_EQ(Backend().Scalar("SELECT log FROM run_texts WHERE id = 1"), "the old log");
    EXPECT_EQ(Backend().Scalar("SELECT COUNT(*) FROM sections"), "1");
    EXPECT_EQ(Backend().Scalar("SELECT COUNT(*) FROM boards"), "");  // no such table

    Backend().Exec("DROP VIEW run_texts");
    TResultsStore store(Backend().Parsed());
    ASSERT_TRUE(store.Open()) << store.Error().toStdString();
    TRunRecord back;
    ASSERT_TRUE(store.Run(1, back)) << store.Error().toStdString();
    EXPECT_EQ(back.Log, "the old log");
    EXPECT_EQ(back.Sections.size(), 1);
}

// A streamed read hands on exactly the runs History gives, in its order, across pages whose
// boundaries fall among runs that started at the same moment.
TEST_P(RecordsTest, StreamedRunsAreTheHistorysRunsPageAfterPage)
{
    TResultsStore store(Backend().Parsed());
    QList<TRunRecord> batch;
    for (int i = 0; i < 1100; ++i) {
        TRunRecord run = i % 7 ? PassingRun("2026-12-15T08:00:00.000Z") : FailingRun("2026-12-15T08:00:00.000Z");
        run.Started = run.Started.addSecs(i / 300);  // runs of a second share their start
        run.Serial = i % 3 ? "P" : "Q";
        batch << run;
        if (batch.size() == 100 || i == 1099) {
            ASSERT_TRUE(store.SaveAll(batch)) << store.Error().toStdString();
            batch.clear();
        }
    }
    records::THistoryFilter all;
    records::THistoryFilter oldest;
    oldest.OldestFirst = true;
    records::THistoryFilter last;
    last.Last = 501;
    records::THistoryFilter board;
    board.Serial = "Q";
    board.OldestFirst = true;
    records::THistoryFilter failures;
    failures.FailuresOnly = true;
    failures.Since = At("2026-12-15T08:00:01.000Z");
    for (const records::THistoryFilter& filter : {all, oldest, last, board, failures}) {
        QList<TRunRecord> whole;
        ASSERT_TRUE(store.History(filter, whole)) << store.Error().toStdString();
        QList<TRunRecord> streamed;
        ASSERT_TRUE(store.EachRun(filter, [&](const TRunRecord& run) {
            streamed << run;
            return true;
        })) << store.Error().toStdString();
        ASSERT_EQ(streamed.size(), whole.size());
        for (int i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(streamed[i].Id, whole[i].Id) << i;
            ASSERT_EQ(streamed[i].Sections.size(), whole[i].Sections.size()) << i;
        }
    }
    int taken = 0;
    ASSERT_TRUE(store.EachRun({}, [&](const TRunRecord&) { return ++taken < 3; }));
    EXPECT_EQ(taken, 3);
}

// The line's live rows on each database: written and read back, today's runs counted by the
// station each was kept under (two stations share one PC), and a heartbeat left to age offline.
TEST_P(RecordsTest, TheLineCountsEachStationsRunsTodayApart)
{
    TResultsStore store(Backend().Parsed());
    ASSERT_TRUE(store.Open()) << store.Error().toStdString();
    // "Today" is the store's UTC day: the runs and the read keep clear of its ends.
    const QTime dayStartsClear(0, 0, 10);
    const QTime dayEndsClear(23, 59, 30);
    constexpr int DayEdgeWaitMs = 60000;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QTime time = QDateTime::currentDateTimeUtc().time();
        return time > dayStartsClear && time < dayEndsClear;
    }, DayEdgeWaitMs));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime today(now.date(), QTime(0, 0), Qt::UTC);
    struct TRun {
        const char* station;
        const char* serial;
        const char* outcome;
        qint64 secondsIntoToday;
    } plan[] = {
        {"Bench 1", "A", "pass", 1}, {"Bench 1", "B", "fail", 2}, {"Bench 1", "B", "pass", 3},
        {"Bench 1", "C", "aborted", 4}, {"Bench 2", "D", "pass", 5}, {"Bench 2", "E", "pass", -60},
    };
    for (const TRun& row : plan) {
        TRunRecord run = PassingRun("2026-12-15T08:00:00.000Z");
        run.Started = today.addSecs(row.secondsIntoToday);
        run.Ended = run.Started;
        run.Host = "line-pc";
        run.Station = row.station;
        run.Serial = row.serial;
        run.Outcome = row.outcome;
        run.Passed = run.Outcome == records::OutcomePass;
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
    }
    for (const char* name : {"Bench 1", "Bench 2", "Bench 3"}) {
        records::TStationState state;
        state.Name = name;
        state.Host = "line-pc";
        state.Version = "1.0";
        state.Since = now;
        state.LastRunId = 4;
        state.LastVerdict = "FAIL";
        state.LastOutcome = "aborted";
        // Bench 3 writes once, its next heartbeat due in a second: its row ages past three.
        state.HeartbeatSeconds = QLatin1String(name) == QLatin1String("Bench 3") ? 1 : 60;
        ASSERT_TRUE(store.WriteStation(state)) << store.Error().toStdString();
    }
    // Written twice: one row a station.
    records::TStationState again;
    again.Name = "Bench 2";
    again.Host = "line-pc";
    again.State = records::StateTesting;
    again.Serial = "F";
    again.HeartbeatSeconds = 60;
    ASSERT_TRUE(store.WriteStation(again)) << store.Error().toStdString();

    QList<records::TStationRow> rows;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return store.Stations(rows) && rows.size() == 3 && rows[2].State() == records::StateOffline; },
        testing_history::AnswerWaitMs))
        << store.Error().toStdString();
    EXPECT_EQ(rows[0].Written.Name, "Bench 1");
    EXPECT_EQ(rows[0].State(), records::StateIdle);
    EXPECT_EQ(rows[0].RunsToday, 4);
    EXPECT_EQ(rows[0].FirstRunsToday, 2);  // A and B; the aborted run of C tested nothing
    EXPECT_EQ(rows[0].FirstPassedToday, 1);
    EXPECT_EQ(rows[0].Written.LastOutcome, "aborted");
    EXPECT_EQ(rows[0].Written.LastRunText(), "4 FAIL, aborted");
    EXPECT_EQ(rows[1].Written.Name, "Bench 2");
    EXPECT_EQ(rows[1].State(), records::StateTesting);
    EXPECT_EQ(rows[1].Written.Serial, "F");
    EXPECT_EQ(rows[1].RunsToday, 1);  // E was yesterday's
    EXPECT_DOUBLE_EQ(rows[1].FirstPassYieldToday(), 100.0);
    EXPECT_EQ(rows[2].RunsToday, 0);
    EXPECT_LT(rows[2].FirstPassYieldToday(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordsTest, testing::Values(false, true), BackendName);

// Logs are packed against a passing run's text; every form a store may hold reads back whole.
TEST(PackedLog, EveryFormReadsBackAsItWasWritten)
{
    QString passing;
    for (int test = 0; test < 4; ++test)
        passing += QStringLiteral("Test %1 => Test board writing to reference board (12MHz clock source).\n"
                                  "    StreamFrame read 2048 from REFERENCE board\n").arg(test);
    struct TCase {
        const char* name;
        QString log;
    } cases[] = {
        {"empty", ""},
        {"passing", passing},
        {"non-ASCII", QString::fromUtf8("Mismatch \xc3\xa9t\xc3\xa9 \xe2\x9c\x93\nline\r\nend")},
        {"long", passing.repeated(200)},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.name);
        const QByteArray packed = records::PackLog(row.log);
        ASSERT_FALSE(packed.isEmpty());
        EXPECT_EQ(packed[0], '\x01');
        QString back;
        ASSERT_TRUE(records::UnpackLog(packed, back));
        EXPECT_EQ(back, row.log);
    }
    QString back;
    ASSERT_TRUE(records::UnpackLog(QByteArray("Overall: PASS\n"), back));
    EXPECT_EQ(back, "Overall: PASS\n");
    ASSERT_TRUE(records::UnpackLog(QByteArray("\x00plain", 6), back));
    EXPECT_EQ(back, "plain");
    QByteArray damaged = records::PackLog(passing);
    damaged.truncate(damaged.size() / 2);
    EXPECT_FALSE(records::UnpackLog(damaged, back));
}

// The history written as it is read is the history written whole, byte for byte: JSON as
// QJsonDocument writes an array, and a table whose widths come from all its rows when they fit.
TEST(HistoryExport, StreamedTextIsTheWholeText)
{
    TRunRecord failing = FailingRun("2026-12-15T09:30:00.250Z");
    failing.Serial = "a \"long\" serial, with a comma";
    const QList<QList<TRunRecord>> lists = {{}, {PassingRun("2026-12-15T08:00:00.000Z")},
                                            {PassingRun("2026-12-15T08:00:00.000Z"), failing,
                                             SingleRunWithMismatch("2026-12-16T23:59:59.999Z")}};
    for (const QList<TRunRecord>& runs : lists) {
        SCOPED_TRACE(runs.size());
        QJsonArray array;
        for (const TRunRecord& run : runs)
            array.append(history::HistoryJsonObject(run));
        EXPECT_EQ(history::HistoryText(runs, history::rfJson),
                  QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
        for (history::TReportFormat format : {history::rfTable, history::rfCsv, history::rfJson}) {
            QString text;
            QTextStream out(&text);
            history::THistoryWriter writer(out, format, 3);
            for (const TRunRecord& run : runs)
                writer.Add(run);
            writer.Finish();
            out.flush();
            EXPECT_EQ(text, history::HistoryText(runs, format)) << int(format);
        }
    }
}

TEST(RecordsFallback, AMissingFolderKeepsRunsAsideUntilTheDatabaseCanBeWritten)
{
    QTemporaryDir dir;
    const QString spare = dir.filePath("spare");
    const QString database = dir.filePath("line/results.sqlite");
    TRecorder recorder(TDatabaseAddress::Parse(database), spare);
    TRunRecord first = FailingRun("2026-12-15T08:00:00.000Z");
    first.Serial = "4711-B";
    first.StaticBits = 0x80000020;
    first.StreamBits = 0x8001;
    QString note = recorder.Record(first);
    EXPECT_EQ(note, "Result not saved: the folder " + dir.filePath("line") + " does not exist. Kept in " +
                        recorder.SpareFallbackPath() + ".");
    ASSERT_TRUE(QFile::exists(recorder.SpareFallbackPath()));

    ASSERT_TRUE(QDir().mkpath(dir.filePath("line")));
    TRunRecord second = PassingRun("2026-12-15T09:00:00.000Z");
    EXPECT_EQ(recorder.Record(second), "");
    EXPECT_FALSE(QFile::exists(recorder.SpareFallbackPath()));
    QList<TRunRecord> runs;
    ASSERT_TRUE(recorder.Store().History({}, runs));
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].Started, second.Started);
    EXPECT_EQ(runs[1].Started, first.Started);
    TRunRecord replayed;
    ASSERT_TRUE(recorder.Store().Run(runs[1].Id, replayed));
    ExpectSameRun(replayed, first);
    EXPECT_EQ(replayed.Log, first.Log);
    EXPECT_EQ(replayed.RawData, first.RawData);
    EXPECT_EQ(replayed.Attempt, 1);
}

TEST(RecordsFallback, ADatabaseLockedPastTheBusyTimeOutKeepsTheRunBesideIt)
{
    QTemporaryDir dir;
    const QString database = dir.filePath("results.sqlite");
    TRecorder recorder(TDatabaseAddress::Parse(database), dir.filePath("spare"));
    TRunRecord first = PassingRun("2026-12-15T08:00:00.000Z");
    ASSERT_EQ(recorder.Record(first), "");

    recorder.Store().SetBusyTimeoutMs(50);
    QString note;
    {
        // Another station holds the write lock.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-station");
        other.setDatabaseName(database);
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec("BEGIN IMMEDIATE"));
        TRunRecord second = FailingRun("2026-12-15T09:00:00.000Z");
        note = recorder.Record(second);
        lock.exec("ROLLBACK");
        other.close();
    }
    QSqlDatabase::removeDatabase("other-station");
    EXPECT_TRUE(note.startsWith("Result not saved: cannot write to " + database + ": database is locked"))
        << note.toStdString();
    EXPECT_TRUE(note.endsWith("Kept in " + database + ".unsaved.jsonl.")) << note.toStdString();

    TRunRecord third = PassingRun("2026-12-15T10:00:00.000Z");
    EXPECT_EQ(recorder.Record(third), "");
    EXPECT_FALSE(QFile::exists(recorder.FallbackPath()));
    QList<TRunRecord> runs;
    ASSERT_TRUE(recorder.Store().History({}, runs));
    EXPECT_EQ(runs.size(), 3);
}

// A full disk tore the last line: the next record still starts a line of its own, and the torn
// line is set aside with a message instead of staying for good or vanishing.
TEST(RecordsFallback, ATornLineIsSetAsideAndTheNextRecordKept)
{
    QTemporaryDir dir;
    const QString database = dir.filePath("results.sqlite");
    TRecorder recorder(TDatabaseAddress::Parse(database), dir.filePath("spare"));
    records::TFallbackFile fallback(recorder.FallbackPath());
    const QString destination = TDatabaseAddress::Parse(database).Destination();
    ASSERT_TRUE(fallback.Append(FailingRun("2026-12-15T08:00:00.000Z"), destination));
    {
        QFile file(recorder.FallbackPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("{\"half a li");
    }
    ASSERT_TRUE(fallback.Append(PassingRun("2026-12-15T08:30:00.000Z"), destination));
    QStringList unreadable;
    EXPECT_EQ(fallback.Read(unreadable).size(), 2);
    EXPECT_EQ(unreadable, QStringList{"{\"half a li"});

    TRunRecord run = PassingRun("2026-12-15T09:00:00.000Z");
    EXPECT_EQ(recorder.Record(run), "");
    EXPECT_FALSE(QFile::exists(recorder.FallbackPath()));
    QFile aside(recorder.FallbackPath() + ".unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "{\"half a li\n");
    QList<TRunRecord> runs;
    ASSERT_TRUE(recorder.Store().History({}, runs));
    EXPECT_EQ(runs.size(), 3);
}

// A fallback file that the previous version wrote: no identities, no destinations. Beside a
// SQLite file its lines are that file's, and each gets an identity from its content, so a move
// that was interrupted and is made again stores each once. In the spare file nobody can tell
// which store a line was meant for: it is set aside, not guessed.
TEST(RecordsFallback, LinesFromThePreviousVersionAreMovedInOnce)
{
    QTemporaryDir dir;
    const QString database = dir.filePath("results.sqlite");
    TRecorder recorder(TDatabaseAddress::Parse(database), dir.filePath("spare"));
    QByteArray legacy;
    for (TRunRecord run : {FailingRun("2026-12-15T08:00:00.000Z"), PassingRun("2026-12-15T08:00:01.000Z")}) {
        run.Uuid.clear();
        legacy += QJsonDocument(records::RecordToJson(run, true)).toJson(QJsonDocument::Compact) + '\n';
    }
    auto write = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    for (int round = 0; round < 2; ++round) {
        write(recorder.FallbackPath(), legacy);
        write(recorder.SpareFallbackPath(), legacy);
        TRunRecord run = PassingRun("2026-12-15T09:00:00.000Z");
        EXPECT_EQ(recorder.Record(run), "");
    }
    QList<TRunRecord> runs;
    ASSERT_TRUE(recorder.Store().History({}, runs));
    EXPECT_EQ(runs.size(), 4);  // two old lines once, and the two new runs
    EXPECT_FALSE(QFile::exists(recorder.SpareFallbackPath()));
    QFile aside(recorder.SpareFallbackPath() + ".unaddressed");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), legacy + legacy);
}

TEST(DatabaseAddress, ReadsFilesAndServersAndNeverShowsThePassword)
{
    struct TRow {
        const char* text;
        bool valid;
        bool postgres;
        const char* host;
        int port;
        const char* user;
        const char* database;
        const char* display;  // or the error
    } rows[] = {
        {"/var/lib/brisca/results.sqlite", true, false, "", 0, "", "", "/var/lib/brisca/results.sqlite"},
        {"postgresql://line:s3cr%40t@db.example:5433/brisca", true, true, "db.example", 5433, "line", "brisca",
         "postgresql://line:***@db.example:5433/brisca"},
        {"postgres://line@db.example/brisca", true, true, "db.example", 0, "line", "brisca",
         "postgresql://line@db.example/brisca"},
        {"postgresql://line:pw@%2Frun%2Fpostgresql/brisca", true, true, "/run/postgresql", 0, "line", "brisca",
         "postgresql://line:***@/brisca?host=/run/postgresql"},
        {"postgresql://line:pw@/brisca?host=/tmp/pg&port=5544", true, true, "/tmp/pg", 5544, "line", "brisca",
         "postgresql://line:***@/brisca?host=/tmp/pg&port=5544"},
        {"postgresql://line:pw@db.example/", false, true, "", 0, "", "", "the PostgreSQL address names no database"},
        {"postgresql://db.example/brisca", false, true, "", 0, "", "", "the PostgreSQL address names no user"},
        {"postgresql://line:pw@db.example:99999/brisca", false, true, "", 0, "", "", "the PostgreSQL address has no valid port"},
        {"", false, false, "", 0, "", "", "the database address is empty"},
        // What SQLite would keep in memory, and servers with nothing to reach.
        {":memory:", false, false, "", 0, "", "", "':memory:' is not a file that can keep results"},
        {"file:results.sqlite", false, false, "", 0, "", "", "'file:results.sqlite' is not a file that can keep results"},
        {"file::memory:", false, false, "", 0, "", "", "'file::memory:' is not a file that can keep results"},
        {"postgresql://", false, true, "", 0, "", "", "the PostgreSQL address names no database"},
        {"postgresql://line:pw@", false, true, "", 0, "", "", "the PostgreSQL address names no database"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.text);
        TDatabaseAddress address = TDatabaseAddress::Parse(QString::fromLatin1(row.text));
        ASSERT_EQ(address.Valid, row.valid) << address.Error.toStdString();
        if (!row.valid) {
            EXPECT_TRUE(address.Error.startsWith(row.display)) << address.Error.toStdString();
            EXPECT_FALSE(address.Error.contains("pw"));
            continue;
        }
        EXPECT_EQ(address.Postgres, row.postgres);
        EXPECT_EQ(address.Display(), row.display);
        if (!row.postgres)
            continue;
        EXPECT_EQ(address.Host, row.host);
        EXPECT_EQ(address.Port, row.port);
        EXPECT_EQ(address.User, row.user);
        EXPECT_EQ(address.DatabaseName, row.database);
    }
    EXPECT_EQ(TDatabaseAddress::Parse("postgresql://line:s3cr%40t@h/b").Password, "s3cr@t");
}

// Against the real server: a refused login and a server that is not there both give one line
// that names the address without its password, and the run still lands in the fallback file.
TEST(RecordsPostgres, ARefusedLoginOrAnAbsentServerNeverShowsThePassword)
{
    TPostgres cluster = PostgresCluster();
    if (!cluster.SkipReason.isEmpty())
        GTEST_SKIP() << "PostgreSQL: " << cluster.SkipReason.toStdString();
    QTemporaryDir dir;
    const QString wrong = "Wr0ng-" + cluster.Password;
    struct TRow {
        const char* name;
        QString address;
        const char* says;
    } rows[] = {
        {"wrong password", QString(cluster.Address).replace(cluster.Password, wrong), "password authentication failed"},
        {"no server", "postgresql://station:" + cluster.Password + "@/brisca?host=" + dir.filePath("nothing-here"),
         "No such file or directory"},
        // A password that is a letter of every message: the address is rebuilt, not searched and
        // replaced, so the message stays readable and the driver's text that holds it is left out.
        {"one-letter password", "postgresql://station:t@/brisca?host=" + dir.filePath("nothing-here"), ""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        TRecorder recorder(TDatabaseAddress::Parse(row.address), dir.filePath("spare"));
        TRunRecord run = PassingRun("2026-12-15T08:00:00.000Z");
        QString note = recorder.Record(run);
        EXPECT_TRUE(note.startsWith("Result not saved: cannot open postgresql://station:***@")) << note.toStdString();
        EXPECT_TRUE(note.contains(row.says)) << note.toStdString();
        EXPECT_FALSE(note.contains(cluster.Password)) << note.toStdString();
        EXPECT_TRUE(note.contains(TDatabaseAddress::Parse(row.address).Display())) << note.toStdString();
        EXPECT_FALSE(note.contains('\n'));
    }
}

}  // namespace

namespace {

// The server ends a station's connection (a restart, an administrator): the failing call says so,
// and the next one, in the station or in the History window, opens a fresh connection.
TEST(RecordsPostgres, ADroppedConnectionIsOpenedAfresh)
{
    TBackend backend(true);
    if (!backend.SkipReason().isEmpty())
        GTEST_SKIP() << "PostgreSQL: " << backend.SkipReason().toStdString();
    TResultsStore store(backend.Parsed());
    TRunRecord first = PassingRun("2026-12-15T08:00:00.000Z");
    ASSERT_TRUE(store.Save(first)) << store.Error().toStdString();
    auto dropConnections = [&] {
        backend.Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database()"
                     " AND pid <> pg_backend_pid()");
    };
    dropConnections();
    QList<TRunRecord> runs;
    if (!store.History({}, runs)) {
        EXPECT_FALSE(store.Error().isEmpty());
    }
    ASSERT_TRUE(store.History({}, runs)) << store.Error().toStdString();
    EXPECT_EQ(runs.size(), 1);

    dropConnections();
    TRunRecord second = PassingRun("2026-12-15T09:00:00.000Z");
    if (!store.Save(second)) {
        ASSERT_TRUE(store.Save(second)) << store.Error().toStdString();
    }
    ASSERT_TRUE(store.History({}, runs));
    EXPECT_EQ(runs.size(), 2);
}

// A run meant for a server whose login failed waits in the spare file; a station writing to a
// local SQLite file leaves it there, and the next write to that server (its password mended)
// moves it in.
TEST(RecordsPostgres, ARunMeantForAServerNeverLandsInSQLite)
{
    TBackend server(true);
    if (!server.SkipReason().isEmpty())
        GTEST_SKIP() << "PostgreSQL: " << server.SkipReason().toStdString();
    QTemporaryDir dir;
    const QString spare = dir.filePath("spare");
    const QString password = PostgresCluster().Password;
    TRunRecord meantForServer = FailingRun("2026-12-15T08:00:00.000Z");
    {
        TRecorder refused(TDatabaseAddress::Parse(QString(server.Address()).replace(password, "Wr0ng")), spare);
        EXPECT_TRUE(refused.Record(meantForServer).startsWith("Result not saved: "));
    }
    TRecorder local(TDatabaseAddress::Parse(dir.filePath("results.sqlite")), spare);
    TRunRecord localRun = PassingRun("2026-12-15T09:00:00.000Z");
    EXPECT_EQ(local.Record(localRun), "");
    QList<TRunRecord> runs;
    ASSERT_TRUE(local.Store().History({}, runs));
    EXPECT_EQ(runs.size(), 1);
    EXPECT_TRUE(QFile::exists(local.SpareFallbackPath()));

    TRecorder mended(server.Parsed(), spare);
    TRunRecord serverRun = PassingRun("2026-12-15T10:00:00.000Z");
    EXPECT_EQ(mended.Record(serverRun), "");
    ASSERT_TRUE(mended.Store().History({}, runs));
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[1].Started, meantForServer.Started);
    EXPECT_FALSE(QFile::exists(local.SpareFallbackPath()));
}

// The cluster's postmaster and the server processes of `backend`'s database: stopped with
// SIGSTOP, the server takes connections and never answers, as one that hangs.
QList<pid_t> ServerProcesses(TBackend& backend)
{
    QList<pid_t> stopped;
    QFile pidFile(PostgresCluster().Dir + "/data/postmaster.pid");
    if (pidFile.open(QIODevice::ReadOnly))
        stopped << pid_t(pidFile.readLine().trimmed().toInt());
    const QString pids = backend.Scalar("SELECT string_agg(pid::text, ',') FROM pg_stat_activity"
                                        " WHERE datname = current_database() AND pid <> pg_backend_pid()");
    for (const QString& pid : pids.split(',', Qt::SkipEmptyParts))
        stopped << pid_t(pid.toInt());
    return stopped;
}

// The server stops answering in the middle of a shift (its processes stopped): the call gives up
// within its bound instead of hanging, and once the server runs again the next call connects afresh.
TEST(RecordsPostgres, AServerThatStopsAnsweringIsGivenUpThenFoundAgain)
{
    TBackend backend(true);
    if (!backend.SkipReason().isEmpty())
        GTEST_SKIP() << "PostgreSQL: " << backend.SkipReason().toStdString();
    TResultsStore store(backend.Parsed());
    TRunRecord first = PassingRun("2026-12-15T08:00:00.000Z");
    ASSERT_TRUE(store.Save(first)) << store.Error().toStdString();

    // The store's server processes only: the postmaster goes on serving the tests that run beside
    // this one on the same cluster (stopped, it made their connections time out).
    QList<pid_t> stopped = ServerProcesses(backend).mid(1);
    ASSERT_GE(stopped.size(), 1);
    for (pid_t pid : stopped)
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    QList<TRunRecord> runs;
    bool answered = store.History({}, runs);
    for (pid_t pid : stopped)
        ::kill(pid, SIGCONT);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(store.Error().startsWith("cannot read the history")) << store.Error().toStdString();
    ASSERT_TRUE(store.History({}, runs)) << store.Error().toStdString();
    EXPECT_EQ(runs.size(), 1);
}

// A server that takes the connection and never answers: opening gives up (the connect time-out)
// instead of hanging the station.
TEST(RecordsPostgres, AServerThatNeverAnswersIsGivenUp)
{
    QTemporaryDir dir;
    const QString socketPath = dir.filePath(".s.PGSQL.5432");
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    ASSERT_LT(size_t(socketPath.toLocal8Bit().size()), sizeof(name.sun_path));
    std::strcpy(name.sun_path, socketPath.toLocal8Bit().constData());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&name), sizeof(name)), 0);
    // Connections wait in the backlog, accepted by the system and never answered.
    ASSERT_EQ(::listen(listener, 8), 0);
    TRecorder recorder(TDatabaseAddress::Parse("postgresql://station:pw@/brisca?host=" + dir.path()),
                       dir.filePath("spare"));
    TRunRecord run = PassingRun("2026-12-15T08:00:00.000Z");
    QString note = recorder.Record(run);
    ::close(listener);
    EXPECT_TRUE(note.startsWith("Result not saved: cannot open postgresql://station:***@/brisca?host=")) << note.toStdString();
    EXPECT_TRUE(QFile::exists(recorder.SpareFallbackPath()));
}

// The CSV export read back by Python's csv module: every field where it was, and a cell that a
// spreadsheet would run as a formula kept as text.
TEST(HistoryExport, CsvReadsBackFieldForField)
{
    if (QProcess::execute("python3", {"-c", "import csv, json"}) != 0)
        GTEST_SKIP() << "python3 is not installed";
    TRunRecord run = FailingRun("2026-12-15T08:00:00.000Z");
    run.Id = 7;
    run.RefSlot = -1;
    struct TCell {
        QString* field;
        const char* text;
        const char* exported;
    } cells[] = {
        {&run.Host, "line 3, bench \"B\"", "line 3, bench \"B\""},
        {&run.ProgramVersion, "=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
        {&run.Kind, "a\rlone return", "a\rlone return"},
        {&run.Fifo, "@SUM(A1)\nsecond line", "'@SUM(A1)\nsecond line"},
    };
    for (TCell& cell : cells)
        *cell.field = cell.text;
    run.Sections = {{"+1+2", true}};
    QProcess python;
    python.start("python3", {"-c", "import csv, json, sys\n"
                                   "print(json.dumps(list(csv.reader(sys.stdin, strict=True))))"});
    ASSERT_TRUE(python.waitForStarted());
    python.write(history::HistoryText({run, run}, history::rfCsv).toUtf8());
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished());
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(rows.size(), 3);
    QJsonArray header = rows[0].toArray();
    auto column = [&](const char* name) { return header.toVariantList().indexOf(QString(name)); };
    for (int i = 1; i < 3; ++i) {
        QJsonArray row = rows[i].toArray();
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(row[column("id")].toString(), "7");
        EXPECT_EQ(row[column("host")].toString(), cells[0].exported);
        EXPECT_EQ(row[column("version")].toString(), cells[1].exported);
        EXPECT_EQ(row[column("kind")].toString(), cells[2].exported);
        EXPECT_EQ(row[column("ref_slot")].toString(), "-1");  // a number, not a formula
        EXPECT_EQ(row[column("first_failure")].toString(), "'+1+2");
        EXPECT_EQ(row[column("fifo")].toString(), cells[3].exported);
    }
}

// CSV read back by Python's csv module: its rows as lists of cells, the header first.
QJsonArray ParsedCsv(const QString& csv)
{
    QProcess python;
    python.start("python3", {"-c", "import csv, json, sys\n"
                                   "print(json.dumps(list(csv.reader(sys.stdin, strict=True))))"});
    if (!python.waitForStarted())
        return {};
    python.write(csv.toUtf8());
    python.closeWriteChannel();
    python.waitForFinished();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// The same rows through CSV and JSON: the CSV's columns are the JSON's fields in the same
// order (a nested object as "name.key" columns), each cell the JSON value as text, and every
// field of the given type in JSON.
void ExpectSameSchema(const QString& csvText, const QString& jsonText,
                      const QList<QPair<QString, QJsonValue::Type>>& types)
{
    QJsonArray csv = ParsedCsv(csvText);
    QJsonArray json = QJsonDocument::fromJson(jsonText.toUtf8()).array();
    ASSERT_EQ(csv.size(), json.size() + 1) << csvText.toStdString();
    for (int i = 0; i < json.size(); ++i) {
        SCOPED_TRACE(i);
        QStringList names, cells;
        const QJsonObject object = json[i].toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QList<QPair<QString, QJsonValue>> flat;
            const QJsonObject nested = it.value().toObject();
            if (it.value().isObject())
                for (auto sub = nested.begin(); sub != nested.end(); ++sub)
                    flat.append({it.key() + '.' + sub.key(), sub.value()});
            else
                flat.append({it.key(), it.value()});
            for (const auto& [name, value] : flat) {
                names << name;
                cells << (value.isBool()     ? QString(value.toBool() ? "true" : "false")
                          : value.isDouble() ? QString::number(value.toDouble(), 'g', 15)
                                             : value.toString());
            }
        }
        QStringList header, row;
        for (const QJsonValue& cell : csv[0].toArray())
            header << cell.toString();
        for (const QJsonValue& cell : csv[i + 1].toArray())
            row << cell.toString();
        QStringList sortedNames = names;
        std::sort(sortedNames.begin(), sortedNames.end());
        std::sort(header.begin(), header.end());
        EXPECT_EQ(sortedNames, header);
        // JSON's keys are sorted; CSV's cells in the same order.
        QStringList csvHeader;
        for (const QJsonValue& cell : csv[0].toArray())
            csvHeader << cell.toString();
        QStringList sortedRow;
        for (const QString& name : std::as_const(names))
            sortedRow << row.value(csvHeader.indexOf(name));
        EXPECT_EQ(cells, sortedRow);
        for (const auto& [name, type] : types) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(object.contains(name));
            if (!object.value(name).isNull()) {
                EXPECT_EQ(object.value(name).type(), type);
            }
        }
    }
}

TEST(HistoryExport, CsvAndJsonCarryTheSameFields)
{
    if (QProcess::execute("python3", {"-c", "import csv, json"}) != 0)
        GTEST_SKIP() << "python3 is not installed";
    TRunRecord full = FailingRun("2026-12-15T08:00:00.000Z");
    full.Id = 3;
    full.Uuid = "5b0c3c1e-0000-4000-8000-000000000001";
    full.Serial = "4703";
    full.Attempt = 2;
    full.StaticBits = 0x200;
    full.StreamBits = 8;
    full.FixtureAlarm = "Fixture alarm: static bit 9 failed on 3 boards in a row";
    TRunRecord single = PassingRun("2026-12-15T09:00:00.000Z");
    single.Id = 4;
    single.Kind = "single";
    single.SingleTest = 2;
    TRunRecord warned = PassingRun("2026-12-15T10:00:00.000Z");
    warned.Id = 5;
    warned.Fifo = "mismatch";
    const QList<TRunRecord> runs{full, single, warned};
    using T = QJsonValue::Type;
    ExpectSameSchema(history::HistoryText(runs, history::rfCsv), history::HistoryText(runs, history::rfJson),
                     {{"id", T::Double}, {"uuid", T::String}, {"started_utc", T::String}, {"ended_utc", T::String},
                      {"kind", T::String}, {"single_test", T::Double}, {"ref_pid", T::String},
                      {"test_pid", T::String}, {"verdict", T::String}, {"sections", T::String},
                      {"fifo_warning", T::Bool}, {"serial", T::String}, {"attempt", T::Double},
                      {"static_bits", T::Double}, {"stream_bits", T::Double}, {"fixture_alarm", T::String}});
    QJsonArray json = QJsonDocument::fromJson(history::HistoryText(runs, history::rfJson).toUtf8()).array();
    EXPECT_EQ(json[0].toObject()["test_pid"].toString(), "800C");
    EXPECT_TRUE(json[0].toObject()["single_test"].isNull());
    EXPECT_EQ(json[1].toObject()["kind"].toString(), "single");
    EXPECT_EQ(json[1].toObject()["single_test"].toInt(), 2);
    EXPECT_TRUE(json[2].toObject()["fifo_warning"].toBool());

    records::TDayYield first;
    first.Day = "2026-12-15";
    first.Runs = 3;
    first.FirstRuns = 3;
    first.FirstPassed = 2;
    first.FinalPassed = 2;
    first.FailuresBySection = {{"Write ABC, Read D", 1}};
    records::TDayYield second;
    second.Day = "2026-12-16";
    second.Runs = 2;
    second.SingleTests = 2;
    second.FailuresBySection = {{"Test 1", 2}};
    const QList<records::TDayYield> days{first, second};
    ExpectSameSchema(history::YieldText(days, history::rfCsv), history::YieldText(days, history::rfJson),
                     {{"day", T::String}, {"runs", T::Double}, {"first_pass_yield_percent", T::Double},
                      {"failures_by_section", T::Object}});
    QJsonArray yield = QJsonDocument::fromJson(history::YieldText(days, history::rfJson).toUtf8()).array();
    EXPECT_EQ(yield[0].toObject()["failures_by_section"].toObject(),
              QJsonObject({{"Test 1", 0}, {"Write ABC, Read D", 1}}));
    EXPECT_DOUBLE_EQ(yield[0].toObject()["first_pass_yield_percent"].toDouble(), 66.7);
    EXPECT_TRUE(yield[1].toObject()["first_pass_yield_percent"].isNull());
    EXPECT_TRUE(history::YieldText(days, history::rfCsv).startsWith("day,runs,"));
    EXPECT_TRUE(history::YieldText(days, history::rfCsv).contains("\"failures_by_section.Write ABC, Read D\""));
}

}  // namespace

namespace {

QList<qint64> IdsOf(const QList<TRunRecord>& runs)
{
    QList<qint64> ids;
    for (const TRunRecord& run : runs)
        ids << run.Id;
    return ids;
}

TEST_P(RecordsTest, PagesAreOrderedAndCountedByTheStore)
{
    TResultsStore store(Backend().Parsed());
    // Runs 1 to 5, oldest first; run 3 fails. Their hosts sort as their ids do.
    const char* serials[] = {"C", "A", "D", "B", "E"};
    for (int at = 0; at < 5; ++at) {
        QByteArray started = "2026-12-15T08:00:0" + QByteArray::number(at) + ".000Z";
        TRunRecord run = at == 2 ? FailingRun(started.constData()) : PassingRun(started.constData());
        run.Serial = serials[at];
        run.Host = QStringLiteral("station-%1").arg(at);
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
    }
    using records::TRunOrder;
    struct {
        TRunOrder order;
        bool descending;
        int last;
        qint64 offset;
        int rows;
        bool failuresOnly;
        QList<qint64> ids;
    } const cases[] = {
        {TRunOrder::Picked, false, 0, 0, 0, false, {5, 4, 3, 2, 1}},
        {TRunOrder::Serial, false, 0, 0, 0, false, {2, 4, 1, 3, 5}},
        {TRunOrder::Serial, true, 3, 0, 0, false, {5, 3, 4}},  // the latest three, by serial
        {TRunOrder::Serial, false, 3, 1, 1, false, {3}},
        {TRunOrder::Id, false, 2, 0, 0, false, {4, 5}},
        {TRunOrder::Started, true, 2, 1, 5, false, {4}},
        {TRunOrder::Started, false, 2, 0, 0, false, {4, 5}},
        {TRunOrder::Verdict, false, 0, 0, 2, false, {3, 1}},  // ties by start
        {TRunOrder::Picked, false, 3, 2, 5, false, {3}},
        {TRunOrder::Picked, false, 3, 3, 5, false, {}},
        {TRunOrder::Host, true, 0, 1, 2, false, {4, 3}},
        {TRunOrder::FirstFailure, true, 0, 0, 1, false, {3}},
        {TRunOrder::Serial, false, 0, 0, 0, true, {3}},
    };
    for (const auto& c : cases) {
        records::THistoryFilter filter;
        filter.Order = c.order;
        filter.Descending = c.descending;
        filter.Last = c.last;
        filter.Offset = c.offset;
        filter.Rows = c.rows;
        filter.FailuresOnly = c.failuresOnly;
        QList<TRunRecord> runs;
        ASSERT_TRUE(store.History(filter, runs)) << store.Error().toStdString();
        EXPECT_EQ(IdsOf(runs), c.ids) << int(c.order) << " " << c.last << " " << c.offset;
        if (c.offset > 0 || c.rows > 0)
            continue;  // a stream reads the whole
        QList<TRunRecord> streamed;
        ASSERT_TRUE(store.EachRun(filter, [&](const TRunRecord& run) {
            streamed << run;
            return true;
        })) << store.Error().toStdString();
        EXPECT_EQ(IdsOf(streamed), c.ids) << int(c.order) << " " << c.last << " " << c.offset;
        for (int at = 0; at < std::min(runs.size(), streamed.size()); ++at)
            EXPECT_EQ(streamed[at].FirstFailure(), runs[at].FirstFailure());
    }
    struct {
        int last;
        bool failuresOnly;
        qint64 count;
    } const counts[] = {{0, false, 5}, {3, false, 3}, {9, false, 5}, {0, true, 1}};
    for (const auto& c : counts) {
        records::THistoryFilter filter;
        filter.Last = c.last;
        filter.FailuresOnly = c.failuresOnly;
        filter.Offset = 2;  // no part of a count
        qint64 count = -1;
        ASSERT_TRUE(store.CountRuns(filter, count)) << store.Error().toStdString();
        EXPECT_EQ(count, c.count) << c.last;
    }
}

}  // namespace

namespace {

// PostgreSQL stopped under the open History window: the rows shown stay, the window says since
// when the store has not answered without growing, and reads again by itself once it answers.
TEST(HistoryWindowOnPostgres, AServerThatStopsKeepsTheRowsAndIsFollowedAgain)
{
    TBackend backend(true);
    if (!backend.SkipReason().isEmpty())
        GTEST_SKIP() << "PostgreSQL: " << backend.SkipReason().toStdString();
    TResultsStore store(backend.Parsed());
    for (const char* started : {"2026-12-15T08:00:00.000Z", "2026-12-15T09:00:00.000Z"}) {
        TRunRecord run = PassingRun(started);
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
    }
    history::THistoryWindow window(backend.Parsed());
    window.show();
    window.Refresh();
    ASSERT_TRUE(testing_history::Shown(window));
    ASSERT_EQ(testing_history::Rows(window), 2);
    const QSize size = window.size();
    QLabel* failure = testing_history::Part<QLabel>(window, "StoreFailure");
    ASSERT_NE(failure, nullptr);

    // Only this database's server processes, the window's among them: the tests beside this one
    // keep their server.
    QList<pid_t> stopped = ServerProcesses(backend).mid(1);
    ASSERT_GE(stopped.size(), 1);
    for (pid_t pid : stopped)
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    window.Refresh();
    const bool shown = testing_history::Shown(window);
    const QString said = failure->text();
    const bool failureShown = failure->isVisible();
    const int rows = testing_history::Rows(window);
    const QString cell = testing_history::Cell(window, 0, 0);
    for (pid_t pid : stopped)
        ::kill(pid, SIGCONT);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(failureShown);
    EXPECT_TRUE(said.startsWith("The store has not answered since 20")) << said.toStdString();
    EXPECT_TRUE(said.contains("Cannot read the results: ")) << said.toStdString();
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cell, "2");
    EXPECT_EQ(window.size(), size);

    TRunRecord third = PassingRun("2026-12-15T10:00:00.000Z");
    ASSERT_TRUE(store.Save(third) || store.Save(third)) << store.Error().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !failure->isVisible() && testing_history::Rows(window) == 3; },
                                testing_history::AnswerWaitMs));
    EXPECT_EQ(window.size(), size);
}

}  // namespace
