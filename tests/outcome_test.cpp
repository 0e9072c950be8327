#include "runlogs.h"
#include "stationfixture.h"
#include "tolvexinspect.h"
#include "windowsession.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using tests::TStationFixture;

const char* const Pair = "board 0 reference\nboard 1 test\n";
// A call that hangs in the first slow pass until the devices are closed, so that a run can be
// stopped in its middle.
const char* const HangingPass = "lockup 1 DIO_WriteAll from=3\n";

// How a row's run comes to its end besides by itself.
constexpr int Closed = -1;

struct TOutcomeCase {
    const char* name;
    std::string bench;
    int stop;  // 0: the run ends by itself; Closed: the window is closed; else the signal raised
    int status;  // the program's exit status
    QString outcome;
    QString sections;
    QString firstFailure;
    std::string log;
};

QString Sections(const records::TRunRecord& record)
{
    QStringList sections;
    for (const records::TSectionRecord& section : record.Sections)
        sections << section.Name + (section.Failed ? ": FAIL" : ": PASS");
    return sections.join("; ");
}

const QString BothPasses = "Basic Config: PASS; Write ABC, Read D: PASS; Write D, Read ABC: PASS";
const std::string SlowStart = "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\n";
// The run stopped while a call of the first slow pass hung: the call is given up on.
const std::string StoppedLog = SlowStart + "Write ABC, Read D: FAIL\nWriting DIO locked up on board under test.\n" +
                               tests::LockUpLog + "\n\nRun interrupted.";

std::vector<TOutcomeCase> OutcomeCases()
{
    return {
        {"pass", "", 0, 0, "pass", BothPasses + "; Test 0: PASS; Test 1: PASS; Test 2: PASS; Test 3: PASS; Fast DIO: PASS",
         "", "Overall: PASS" + tests::SlowPassedLog + tests::FastPassedLog + "\nChecking FIFO sizes...\nFIFO sizes match.\n"},
        {"fail", "stuck 1 5 low\n", 0, 0, "fail",
         "Basic Config: PASS; Write ABC, Read D: FAIL; Write D, Read ABC: FAIL", "Write ABC, Read D",
         SlowStart + "Write ABC, Read D: FAIL\nMismatch: 20202020 XOR 20202000 = 00000020\nMore mismatches...\n"
                     "Bits that may be stuck high: 00000020\nWrite D, Read ABC: FAIL\n"
                     "Mismatch: 20202000 XOR 20202020 = 00000020\nMore mismatches...\n"
                     "Bits that may be stuck low: 00000020\nSkipping fast DIO because of previous failures.\n\n"},
        // Stopped: only what finished is kept, and nothing is a failure of the board.
        {"closed window", HangingPass, Closed, 0, "aborted", "Basic Config: PASS", "", StoppedLog},
        {"SIGINT", HangingPass, SIGINT, 130, "aborted", "Basic Config: PASS", "", StoppedLog},
        {"SIGTERM", HangingPass, SIGTERM, 143, "aborted", "Basic Config: PASS", "", StoppedLog},
        {"SIGHUP", HangingPass, SIGHUP, 129, "aborted", "Basic Config: PASS", "", StoppedLog},
        // A fault of the fixture: the section it cut short is no failure of the board.
        {"reference locks up", "lockup 0 DIO_WriteAll from=5 times=1\n", 0, 0, "error", "Basic Config: PASS", "",
         SlowStart + "Write ABC, Read D: FAIL\nWriting DIO locked up on REFERENCE board.\n" + tests::LockUpLog + "\n"},
        {"reference's reader thread locks up", "lockup 0 DIO_StreamFrame times=1\n", 0, 0, "error", BothPasses, "",
         "Overall: FAIL" + tests::SlowPassedLog +
             "\nFast DIO: FAIL\nFAIL\nTest 0 => Test board writing to reference board (1MHz clock source).\n"
             "    Successfully wrote 8192 to board under test.\n  for iReadFrame := 0 to 3 do begin: loop= 0\n"
             "\tIf this doesn't lock up, the test may need to be re-run...\n"
             "DIO read thread locked up on REFERENCE board.\n" + tests::LockUpLog + "\n"},
        {"reference pulled out", "unplug 0 DIO_ReadAll 10\n", 0, 0, "error", "Basic Config: PASS", "",
         SlowStart + "Write ABC, Read D: FAIL\nError 1617 reading REFERENCE board DIO.\n"
                     "Mismatch: 09000000 XOR 00090909 = 09090909\n\nDISCONNECTION:\nReference board disconnected.\n"
                     "Aborting test.\n\nError 1617 tristating REFERENCE board.\n"},
        // The station cannot tell a board pulled out from one that drops off the bus: the board failed.
        {"board under test pulled out", "unplug 1 DIO_ReadAll 10\n", 0, 0, "fail",
         "Basic Config: PASS; Write ABC, Read D: FAIL; Final tristating: FAIL", "Write ABC, Read D",
         SlowStart + "Write ABC, Read D: FAIL\nError 1617 reading board under test DIO.\n"
                     "Mismatch: 00FFFFFF XOR 09000000 = 09FFFFFF\n\nDISCONNECTION:\nBoard under test disconnected.\n"
                     "Aborting test.\n\nError 1617 tristating board under test.\n"},
    };
}

// Each way a run can end, in the window as the program runs it: what is recorded, and what the
// board's yield makes of it.
TEST(Outcome, EachWayARunEndsIsRecordedForWhatItIs)
{
    for (const TOutcomeCase& row : OutcomeCases()) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        TStationFixture station(std::string(Pair) + row.bench, tests::FastTime);
        window::TMainForm& form = station.Form();
        app::TCommandLine line;
        line.Database = dir.filePath("results.sqlite");
        app::TWindowSession session(form, line, procedures::TStationIdentity{QStringLiteral("Outcome"), QStringLiteral("here")});
        station.Detect();
        form.SerialEdit->setText("B-1");
        QTimer::singleShot(0, &form, [&] {
            form.TestNewButton->click();
            form.close();
        });
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, &form, [&] {
            if (row.stop == 0 || sim::WaitingCalls() == 0)
                return;
            stopper.stop();
            if (row.stop == Closed)
                form.close();
            else
                std::raise(row.stop);
        });
        stopper.start(1);
        EXPECT_EQ(session.Exec(), row.status);
        const records::TRunRecord& record = form.RunKeeper().LastRecord();
        EXPECT_EQ(station.RunLog(), row.log);
        EXPECT_EQ(record.Outcome, row.outcome);
        EXPECT_EQ(Sections(record), row.sections);
        EXPECT_EQ(record.FirstFailure(), row.firstFailure);
        EXPECT_GT(record.Id, 0);
    }
}

}  // namespace
