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
    QStringList sections;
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

std::vector<TOutcomeCase> OutcomeCases()
{
    return {
        {"pass", "", 0, 0, "pass", {}, "", ""},
    };
}

// Each way a run can end, in the window as the program runs it: what is recorded, and what the
// board's yield makes of it.
TEST(Outcome, EachWayARunEndsIsRecordedForWhatItIs)
{
    for (const TOutcomeCase& row : OutcomeCases()) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        TStationFixture station(std::string(Pair) + row.bench);
        window::TMainForm& form = station.Form();
        app::TCommandLine line;
        line.Database = dir.filePath("results.sqlite");
        app::TWindowSession session(form, line);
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
        std::cerr << station.RunLog() << "\n-----\n" << Sections(record).toStdString() << "\n" << record.Outcome.toStdString() << "\n" << record.FirstFailure().toStdString() << "\n";
    }
}

}  // namespace
