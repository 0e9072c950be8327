// brisca --run, --history, --yield and --show, carried out in-process on the simulated boards.
#include "clock.h"
#include "commands.h"
#include "stationfixture.h"
#include "tolvexinspect.h"
#include "tolvexsim.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSysInfo>
#include <QUuid>
#include <QTimer>

#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

namespace {

// Reports write this pair as "0:800F / 1:800C": board index, colon, pid, the reference first.
// Command uses it when a test names no scenario of its own.
const char* const GoodPair = "board 0 reference pid=800F\nboard 1 test pid=800C\n";
// The pair of GoodPair with bit 5 of board 1 held low. A run on it fails in "Write ABC, Read D",
// and --bits then counts static bit 5.
const char* const StuckBit = "board 0 reference pid=800F\nboard 1 test pid=800C\nstuck 1 5 low\n";

// The two streams are kept apart, so that a test can demand silence on one while it reads the
// other.
struct TOutcome {
    int Status;
    QString Out;
    QString Err;
};

// The database lies in the fixture's own temporary folder, so commands of one test see each
// other's runs and record ids start at 1 in every test that writes there.
class Headless : public testing::Test {
protected:
    // The time scale outlives the fixture object, so the destructor puts 1.0 back for whatever
    // test runs next.
    Headless() { platform::SetTimeScale(tests::RealTime); }
    ~Headless() override { platform::SetTimeScale(1.0); }

    // Loads the scenario, parses the arguments as the program would and runs the command in this
    // process. The scenario is loaded for reading commands such as --history too, so what a test
    // wants to inspect on the boards must be read before its next Command.
    TOutcome Command(const QString& arguments, const char* scenario = GoodPair)
    {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(sim::LoadScenarioText(std::string("timing instant\n") + scenario));
        // Splits at blanks without regard to quotes: no single argument, nor a path put into one,
        // may contain a blank.
        QStringList list = arguments.split(' ', Qt::SkipEmptyParts);
        // A test that names its own --db keeps it; otherwise the fixture's database is added, so
        // no command falls back on a database outside the test.
        if (!list.contains("--db"))
            list << "--db" << Database();
        TOutcome outcome;
        QTextStream out(&outcome.Out);
        QTextStream err(&outcome.Err);
        outcome.Status = app::RunCommand(app::ParseCommandLine(list), out, err);
        // QTextStream buffers what it is given. Without the flush the returned strings could lack
        // their end, since the return value is made before the streams are destroyed.
        out.flush();
        err.flush();
        return outcome;
    }
    QString Database() const { return dir_.filePath("results.sqlite"); }
    QString Path(const char* name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Status 0 is a passed run and 1 a failed board. Status 2 covers what gave no verdict on the
// board: no usable pair of boards, a fault of the fixture, or arguments that were refused.
TEST_F(Headless, ExitStatusSaysWhetherEveryRunPassed)
{
    struct TRow {
        const char* name;
        const char* arguments;
        // An empty scenario still gets the timing line from Command, but has no boards.
        const char* scenario;
        int status;
        // Compared as a prefix, so an empty string accepts whatever was printed.
        const char* outStart;
        // Compared whole, so an empty string demands that nothing was written to the error stream.
        const char* err;
    } rows[] = {
        {"good pair", "--run", GoodPair, 0, "Overall: PASS\n\nBasic Config: PASS\n", ""},
        {"stuck bit", "--run", StuckBit, 1, "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\nWrite ABC, Read D: FAIL\n", ""},
        {"no boards", "--run --wait 0", "", 2, "", "brisca: could not test: no reference board found within 0 s\n"},
        {"no board under test", "--run --wait 0", "board 3 reference\n", 2, "",
         "brisca: could not test: no board under test found within 0 s\n"},
        // The window's reason, "(too many found)", not a missing board.
        {"two boards under test", "--run --wait 0", "board 0 reference\nboard 1 test\nboard 2 test\n", 2, "",
         "brisca: could not test: too many boards under test found within 0 s\n"},
        // The fixture failed, not the board: an error run, which a person must look at.
        {"reference pulled out", "--run", "board 0 reference\nboard 1 test\nunplug 0 DIO_ReadAll 10\n", 2,
         "Overall: FAIL\n", ""},
        {"bad option", "--run --clock 99", GoodPair, 2, "",
         "brisca: --clock takes a whole number from 1 to 40, not '99'\n"},
        {"serial too long", "--run --serial " "12345678901234567890123456789012345678901234567890123456789012345",
         GoodPair, 2, "", "brisca: --serial: a serial number may be at most 64 characters long, not 65\n"},
        {"serial required", "--run --require-serial", GoodPair, 2, "",
         "brisca: a serial number is required: give the board's with --serial\n"},
    };
    // The refused values lie outside the limits named in their messages: 99 against 1 to 40 MHz,
    // and a serial of 65 characters against 64.
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        TOutcome outcome = Command(QString::fromLatin1(row.arguments), row.scenario);
        EXPECT_EQ(outcome.Status, row.status);
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes rfind a test for a prefix.
        EXPECT_EQ(outcome.Out.toStdString().rfind(row.outStart, 0), 0u) << outcome.Out.toStdString();
        EXPECT_EQ(outcome.Err.toStdString(), row.err);
    }
}

// Builds up one database and reads it back in every form: runs 1 to 3 are full passes at 7 MHz,
// run 4 a failing single test. Later counts and row positions rest on these four, so another --run
// put in between would shift them.
TEST_F(Headless, PrintsEachRunsLogAndRecordsIt)
{
    TOutcome run = Command("--run --repeat 3 --clock 7 --raw " + Path("raw.txt"));
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out.count("Overall: PASS\n"), 3);
    // Each log ends with the record that keeps it, and the series with a summary.
    EXPECT_TRUE(run.Out.contains("FIFO sizes match.\n\nRun recorded as 1.\nOverall: PASS\n")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.endsWith("Run recorded as 3.\nSummary: 3 runs, 3 passed, 0 failed, 0 aborted, 0 errors, 0 could not test.\n"))
        << run.Out.toStdString();
    EXPECT_EQ(run.Out.count("FIFO sizes match.\n\n"), 3);
    EXPECT_TRUE(run.Out.contains("Test 1 => Test board (7MHz clock source) writing to reference board."));
    // One raw file serves the whole series: the heading of test 3 stands in it three times, so a
    // later run must add to the file and not start it anew.
    QFile raw(Path("raw.txt"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll().count("-------- Test 3 --------"), 3);

    // --quiet cuts the output to the verdict line, without even the record's number. The run is
    // stored all the same, as run 4.
    TOutcome single = Command("--run --single 2 --quiet", StuckBit);
    EXPECT_EQ(single.Status, 1);
    EXPECT_EQ(single.Out, "Overall: FAIL\n");

    // The history lists the newest run first: after the header, lines[1] is run 4 and lines[2] run
    // 3, which makes five lines in all.
    TOutcome history = Command("--history");
    EXPECT_EQ(history.Status, 0);
    QStringList lines = history.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << history.Out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("ID  Started (UTC)  ")) << lines[0].toStdString();
    // simplified() folds the column padding into single blanks, so the check does not depend on
    // the widths of the columns.
    EXPECT_TRUE(lines[1].simplified().endsWith("0:800F / 1:800C single 2 1 MHz FAIL Write ABC, Read D"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].simplified().endsWith("0:800F / 1:800C full 7 MHz PASS")) << lines[2].toStdString();

    TOutcome failures = Command("--history --failures --format json");
    QJsonArray array = QJsonDocument::fromJson(failures.Out.toUtf8()).array();
    ASSERT_EQ(array.size(), 1) << failures.Out.toStdString();
    EXPECT_EQ(array[0].toObject()["kind"].toString(), "single");
    EXPECT_EQ(array[0].toObject()["first_failure"].toString(), "Write ABC, Read D");
    // The list leaves the log out; --show prints it.
    EXPECT_FALSE(array[0].toObject().contains("log"));

    // A header and two rows: run 4, then run 3.
    TOutcome csv = Command("--history --last 2 --format csv");
    QStringList rows = csv.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1].contains(",single,2,1,")) << rows[1].toStdString();
    // The section's name holds a comma, so CSV must put it in quotes.
    EXPECT_TRUE(rows[1].contains(",FAIL,fail,,\"Write ABC, Read D\",")) << rows[1].toStdString();
    // The row's last six fields are no FIFO warning, an empty serial, attempt 0, no static bits,
    // no stream bits and an empty alarm.
    EXPECT_TRUE(rows[2].endsWith(",false,,0,0,0,")) << rows[2].toStdString();

    // The day's row reads 4 runs, 0 boards, "-" for both yields, 0 retests, 0 FIFO warnings, 3/3
    // without serial, 1 single test, 0 aborted and 0 errors, then the failures.
    TOutcome yield = Command("--yield");
    QStringList days = yield.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(days.size(), 2) << yield.Out.toStdString();
    EXPECT_EQ(days[0].simplified(), "Day (UTC) Runs Boards First-pass yield Final yield Retests FIFO warnings "
                                    "Without serial Single tests Aborted Errors Failures by section");
    // Runs without a serial are no boards: 3 of 3 passed, in no yield; the single test apart.
    EXPECT_TRUE(days[1].simplified().endsWith(" 4 0 - - 0 0 3/3 1 0 0 Write ABC, Read D: 1")) << days[1].toStdString();

    TOutcome show = Command("--show 4");
    EXPECT_EQ(show.Status, 0);
    // Twelve named lines and the blank one that parts them from the log.
    QStringList header = show.Out.split('\n').mid(0, 13);
    ASSERT_EQ(header.size(), 13);
    // Names padded to the longest, "Fixture alarm:", and two blanks.
    auto line = [](const char* name, const QString& value) { return QString(name).leftJustified(16) + value; };
    EXPECT_EQ(header[0], line("Run:", "4"));
    // Column 16 is where the values begin. fromString gives a null UUID for text it cannot read,
    // so this checks the form of a value that differs from run to run.
    EXPECT_FALSE(QUuid::fromString(header[1].mid(16)).isNull()) << header[1].toStdString();
    EXPECT_TRUE(header[2].startsWith(line("Started:", "20"))) << header[2].toStdString();
    // The value depends on the machine, so the name alone is checked.
    EXPECT_TRUE(header[3].startsWith(line("Host:", ""))) << header[3].toStdString();
    EXPECT_EQ(header[4], line("Station:", QSysInfo::machineHostName()));
    EXPECT_EQ(header[5], line("Serial:", "-"));
    EXPECT_EQ(header[6], line("Attempt:", "-"));
    // The 1 MHz is the default: run 4 was started without --clock, unlike the three before it.
    EXPECT_EQ(header[7], line("Kind:", "single 2, 1 MHz"));
    EXPECT_EQ(header[8], line("Boards:", "0:800F / 1:800C (reference / under test)"));
    EXPECT_EQ(header[9], line("Verdict:", "FAIL (first failure: Write ABC, Read D)"));
    EXPECT_EQ(header[10], line("Outcome:", "fail"));
    EXPECT_EQ(header[11], line("Fixture alarm:", "-"));
    // Section 12 starts at the blank line, hence the leading line break before the log.
    EXPECT_TRUE(show.Out.section('\n', 12).startsWith("\nOverall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\n"))
        << show.Out.toStdString();
    // The --raw of the first command wrote a file; here it asks for what the database holds, and
    // run 3 passed.
    TOutcome passed = Command("--show 3 --raw");
    EXPECT_EQ(passed.Status, 2);
    EXPECT_EQ(passed.Out, "");
    EXPECT_EQ(passed.Err, "brisca: run 3 has no raw data (only failing runs keep it)\n");

    // What matches nothing says so and exits 1, as grep does.
    struct {
        const char* arguments;
        // Null marks the CSV query, which still prints its header and so is checked for exactly
        // one line.
        const char* out;
    } const nothing[] = {
        {"--show 99", "No run 99.\n"},
        {"--board NOPE", "No runs of board NOPE.\n"},
        {"--board NOPE --format csv", nullptr},
        {"--history --since 2000-01-01 --until 2000-01-02", "No runs recorded.\n"},
        {"--yield --since 2000-01-01 --until 2000-01-02", "No runs recorded.\n"},
    };
    for (const auto& row : nothing) {
        TOutcome outcome = Command(row.arguments);
        EXPECT_EQ(outcome.Status, 1) << row.arguments;
        EXPECT_EQ(outcome.Err, "") << row.arguments;
        if (row.out)
            EXPECT_EQ(outcome.Out, row.out) << row.arguments;
        else
            EXPECT_EQ(outcome.Out.count('\n'), 1) << "the header alone: " << outcome.Out.toStdString();
    }
}

// A database that cannot be written never stops a run nor changes its verdict.
TEST_F(Headless, ARunWhoseResultCannotBeStoredStillRunsAndSaysWhy)
{
    // The missing folder makes the database impossible to open or create.
    const QString database = Path("no-such-folder/results.sqlite");
    TOutcome run = Command("--run --db " + database);
    EXPECT_EQ(run.Status, 0);
    // Empty pieces are kept here: the text ends with a line break, so the last piece is empty and
    // the last real line is the one before it.
    QStringList lines = run.Out.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "Overall: PASS");
    const QString note = lines[lines.size() - 2];
    EXPECT_TRUE(note.startsWith("Result not saved: the folder " + Path("no-such-folder") + " does not exist. Kept in "))
        << note.toStdString();
    // The run's own line, and at the end what waits for the store.
    QStringList err = run.Err.split('\n');
    // value() gives an empty string past the end, so too few lines fail the comparison instead of
    // reading out of range.
    EXPECT_EQ(err.value(0), "brisca: " + note);
    // The time and the number waiting vary: the spare file is shared, and records of other tests
    // may be counted along.
    EXPECT_TRUE(QRegularExpression("^brisca: Results store unreachable since \\d\\d:\\d\\d: \\d+ runs? waiting$")
                    .match(err.value(1))
                    .hasMatch())
        << run.Err.toStdString();
    // Two lines, and the empty piece after the last line break.
    EXPECT_EQ(err.size(), 3);

    // Reading creates no database where there is none.
    for (const QString& query : {QStringLiteral("--history"), QStringLiteral("--yield"), QStringLiteral("--show 1")}) {
        // Opening a missing SQLite file for writing would normally create it, and a mistyped path
        // would then look like an empty history.
        TOutcome read = Command(query + " --db " + Path("typo.sqlit"));
        EXPECT_EQ(read.Status, 2);
        EXPECT_EQ(read.Err, "brisca: there is no results database at " + Path("typo.sqlit") + "\n");
        EXPECT_FALSE(QFile::exists(Path("typo.sqlit")));
    }
}

// Ctrl+C in the middle of a run ends it as closing the window does, and keeps its record.
TEST_F(Headless, ASignalEndsTheRunAndRecordsItAsInterrupted)
{
    const char* hangingPass = "board 0 reference pid=800F\nboard 1 test pid=800C\nlockup 1 DIO_WriteAll from=3\n";
    // Once the slow pass's call is really held, the operator presses Ctrl+C.
    QTimer interrupt;
    // The timer fires only while an event loop runs on this thread, so the command must keep one
    // turning while the board's call hangs.
    QObject::connect(&interrupt, &QTimer::timeout, [&] {
        if (sim::WaitingCalls() > 0) {
            // Stopped before the signal is raised, or the next tick a millisecond later would
            // raise it again.
            interrupt.stop();
            std::raise(SIGINT);
        }
    });
    interrupt.start(1);
    TOutcome run = Command("--run --repeat 5", hangingPass);
    // 128 plus 2, the number of SIGINT, as shells report a program ended by a signal.
    EXPECT_EQ(run.Status, 130);
    EXPECT_TRUE(run.Out.contains("\nRun interrupted.\nRun recorded as 1.\n")) << run.Out.toStdString();
    // Four of the five repeats never start, and the one that did counts as aborted, not failed.
    EXPECT_TRUE(run.Out.endsWith("Summary: 1 runs, 0 passed, 0 failed, 1 aborted, 0 errors, 0 could not test. "
                                 "Interrupted by SIGINT.\n"))
        << run.Out.toStdString();

    // Every device was closed after the call that hung, and no run followed.
    sim::TInspection inspection = sim::Inspect();
    // The loop leaves the sequence number of the last WriteAll on board 1, which is the call that
    // hung. It stays 0 if there was none, and the assertion below then stops the test before 0
    // makes every close look late enough.
    uint64_t hung = 0;
    for (const sim::TCallRecord& call : inspection.Calls)
        if (call.Function == sim::TFunction::WriteAll && call.Index == 1)
            hung = call.Sequence;
    ASSERT_NE(hung, 0u);
    // A close must come after the hung call to count; closes from earlier in the command do not.
    for (int32_t index : {0, 1}) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(std::any_of(inspection.Calls.begin(), inspection.Calls.end(), [&](const sim::TCallRecord& call) {
            return call.Function == sim::TFunction::CloseDevice && call.Index == index && call.Sequence > hung;
        }));
    }
    // Other tests' records waiting in the shared spare file may have come in with it.
    TOutcome json = Command("--history --format json");
    // Picked by id, not by position, because records from the spare file may stand beside it. If
    // run 1 is absent the object stays empty and the section check fails.
    QJsonObject recorded;
    for (const QJsonValue& run : QJsonDocument::fromJson(json.Out.toUtf8()).array())
        if (run.toObject()["id"].toInt() == 1)
            recorded = run.toObject();
    QStringList sections = recorded["sections"].toString().split("; ");
    // Stopped, not failed: only what finished is kept, and the board failed nothing.
    EXPECT_EQ(sections, QStringList({"Basic Config: PASS"})) << json.Out.toStdString();
    EXPECT_EQ(recorded["first_failure"].toString(), "");
    // The stored verdict knows a run as passed or not, so an interrupted one reads FAIL although
    // no section failed.
    EXPECT_EQ(recorded["verdict"].toString(), "FAIL");
}

}  // namespace

namespace {

// The test board's fifo value gives a FIFO warning; the run still passes with status 0.
const char* const FifoMismatch = "board 0 reference pid=800F\nboard 1 test pid=800C fifo=129536\n";

// Four runs feed all the views below: 4711 fails and then passes, 4712 runs a single test, and
// 4713 passes with a FIFO warning. Their ids are 1 to 4 in that order.
TEST_F(Headless, RunsAreFiledUnderTheBoardsSerial)
{
    EXPECT_EQ(Command("--run --serial 4711", StuckBit).Status, 1);
    EXPECT_EQ(Command("--run --serial 4711").Status, 0);
    EXPECT_EQ(Command("--run --serial 4712 --single 1").Status, 0);
    TOutcome warned = Command("--run --serial 4713", FifoMismatch);
    EXPECT_EQ(warned.Status, 0);
    EXPECT_TRUE(warned.Out.startsWith("Overall: PASS\n")) << warned.Out.toStdString();

    // One board's runs come oldest first, the reverse of --history: attempt 1 stands above attempt
    // 2.
    TOutcome board = Command("--board 4711");
    QStringList lines = board.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << board.Out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("ID  Started (UTC)        Serial  Attempt  Boards (ref / test)")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].simplified().contains(" 4711 1 0:800F / 1:800C full 1 MHz FAIL Write ABC, Read D"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].simplified().endsWith(" 4711 2 0:800F / 1:800C full 1 MHz PASS")) << lines[2].toStdString();

    TOutcome warnings = Command("--warnings");
    lines = warnings.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << warnings.Out.toStdString();
    EXPECT_TRUE(lines[1].simplified().endsWith(" 4713 1 0:800F / 1:800C full 1 MHz PASS, FIFO warning"))
        << lines[1].toStdString();

    // The warning in every view: the history's table, CSV and JSON.
    EXPECT_TRUE(Command("--history").Out.contains("PASS, FIFO warning"));
    QStringList csv = Command("--history --format csv").Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 5);
    EXPECT_TRUE(csv[0].endsWith(",fifo_warning,serial,attempt,static_bits,stream_bits,fixture_alarm"));
    EXPECT_TRUE(csv[1].endsWith(",true,4713,1,0,0,")) << csv[1].toStdString();
    // A single test carries the board's serial but is no attempt, so its number stays 0.
    EXPECT_TRUE(csv[2].endsWith(",false,4712,0,0,0,")) << csv[2].toStdString();
    QJsonArray json = QJsonDocument::fromJson(Command("--history --format json").Out.toUtf8()).array();
    ASSERT_EQ(json.size(), 4);
    EXPECT_EQ(json[0].toObject()["verdict"].toString(), "PASS");
    EXPECT_TRUE(json[0].toObject()["fifo_warning"].toBool());
    EXPECT_EQ(json[0].toObject()["serial"].toString(), "4713");
    EXPECT_FALSE(json[1].toObject()["fifo_warning"].toBool());
    // The last entry is the oldest run, 4711's first, where the stuck bit was seen.
    EXPECT_GT(json[3].toObject()["static_bits"].toInteger(), 0);

    // 4711 failed first and passed on its retest, 4713 passed with a warning; the single test
    // of 4712 is in no yield.
    QStringList days = Command("--yield").Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].simplified(), "Day (UTC) Runs Boards First-pass yield Final yield Retests FIFO warnings "
                                    "Without serial Single tests Aborted Errors Failures by section");
    // Of two boards, 4711 and 4713, one passed at first: 50 %. Both passed in the end: 100 %. Then
    // come 1 retest, 1 FIFO warning, 0/0 without serial and 1 single test.
    EXPECT_TRUE(days[1].simplified().endsWith(" 4 2 50.0 % 100.0 % 1 1 0/0 1 0 0 Write ABC, Read D: 1"))
        << days[1].toStdString();

    QString shown = Command("--show 4").Out;
    // The leading line break ties each name to the start of a line.
    for (const char* line : {"\nSerial:         4713\n", "\nAttempt:        1\n", "\nVerdict:        PASS, FIFO warning (FIFO "})
        EXPECT_TRUE(shown.contains(line)) << line << "\n" << shown.toStdString();

    // Bits are counted by board: 4711 failed on bit 5 once, and its passing retest adds nothing.
    TOutcome bits = Command("--bits");
    EXPECT_EQ(bits.Out, "Bit           Boards  Runs without serial\nstatic bit 5  1       0\n");
}

TEST_F(Headless, AnOpenCableLineOnBoardAfterBoardRaisesTheFixtureAlarm)
{
    const char* openLine = "board 0 reference pid=800F\nboard 1 test pid=800C\ncable 12 open\n";
    // The alarm needs the same bit on three different boards in a row, so it must stay silent for
    // B-1 and B-2 and speak at B-3.
    for (const char* serial : {"B-1", "B-2", "B-3"}) {
        SCOPED_TRACE(serial);
        TOutcome run = Command(QStringLiteral("--run --serial ") + serial, openLine);
        EXPECT_EQ(run.Status, 1);
        // The alarm goes to the error stream, not into the run's log.
        EXPECT_FALSE(run.Out.contains("Fixture alarm"));
        // Wrapped in QByteArray to compare the text; two plain char pointers would be compared by
        // address.
        if (QByteArray(serial) != "B-3")
            EXPECT_EQ(run.Err, "");
        else
            EXPECT_EQ(run.Err, "brisca: Fixture alarm: static bit 12 failed on 3 boards in a row; the cable or the "
                               "reference board is the likely cause.\n");
    }
    // The alarm is also stored with the run that raised it, the latest one.
    QJsonArray json = QJsonDocument::fromJson(Command("--history --last 1 --format json").Out.toUtf8()).array();
    EXPECT_TRUE(json[0].toObject()["fixture_alarm"].toString().startsWith("Fixture alarm: static bit 12 "));

    // Three boards with faults of their own: no alarm.
    const QString other = " --db " + Path("other.sqlite");
    // Bits 5, 9 and 20 fail once each, so none of them fails on two boards in a row. The separate
    // database keeps the three runs with bit 12 out of the series.
    const char* faults[] = {"stuck 1 5 low\n", "stuck 1 9 high\n", "cable 20 open\n"};
    for (int i = 0; i < 3; ++i) {
        std::string scenario = std::string("board 0 reference pid=800F\nboard 1 test pid=800C\n") + faults[i];
        TOutcome run = Command("--run --serial C-" + QString::number(i) + other, scenario.c_str());
        EXPECT_EQ(run.Status, 1) << faults[i];
        EXPECT_EQ(run.Err, "") << faults[i];
    }
}

}  // namespace
