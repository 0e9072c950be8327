// The real `brisca --run`: its progress line on a terminal's standard error, and none on a pipe.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

// A frame call that takes a second and a half of real time: long enough for the line to show.
const char* const SlowBench = "timing instant\n"
                              "board 0 reference pid=800F\n"
                              "board 1 test pid=800C\n"
                              "stall 1 DIO_StreamFrame 1500 times=1\n";
constexpr int RunLimitMs = 120000;

struct TRunOutput {
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

// Runs `brisca --run` on the slow bench; with `terminal`, its standard error is a
// pseudo-terminal's and what it shows there is read back.
TRunOutput RunOnBench(const QTemporaryDir& dir, bool terminal)
{
    QFile scenario(dir.filePath("slow.txt"));
    EXPECT_TRUE(scenario.open(QIODevice::WriteOnly) && scenario.write(SlowBench) > 0);
    scenario.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TOLVEX_SIM", scenario.fileName());
    QProcess program;
    program.setProcessEnvironment(environment);
    int master = -1;
    int slave = -1;
    if (terminal) {
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        program.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    }
    program.start(QStringLiteral(BRISCA_PROGRAM), {"--run", "--db", dir.filePath("results.sqlite")});
    TRunOutput output;
    // The terminal is read as the run goes, so that a full buffer never holds the program up.
    auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while (master >= 0 && (n = ::read(master, buffer, sizeof buffer)) > 0)
            output.Err.append(buffer, n);
    };
    for (int waited = 0; program.state() != QProcess::NotRunning && waited < RunLimitMs; waited += 50) {
        program.waitForFinished(50);
        drain();
    }
    drain();
    output.Status = program.exitCode();
    output.Out = program.readAllStandardOutput();
    if (!terminal)
        output.Err = program.readAllStandardError();
    if (master >= 0) {
        ::close(master);
        ::close(slave);
    }
    return output;
}

TEST(HeadlessProgress, ALineOnATerminalRewrittenInPlaceAndClearedAtTheEnd)
{
    QTemporaryDir dir;
    TRunOutput run = RunOnBench(dir, true);
    EXPECT_EQ(run.Status, 0) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains("\rrun 1 of 1: Fast DIO")) << run.Err.toStdString();
    // Cleared: the last thing on the terminal is a carriage return after blanks.
    EXPECT_TRUE(run.Err.endsWith(" \r")) << run.Err.toStdString();
    EXPECT_FALSE(run.Out.contains("run 1 of 1"));
    EXPECT_TRUE(run.Out.contains("Overall: PASS"));
}

TEST(HeadlessProgress, NoneWhenStandardErrorIsAPipe)
{
    QTemporaryDir dir;
    TRunOutput run = RunOnBench(dir, false);
    EXPECT_EQ(run.Status, 0) << run.Out.toStdString();
    EXPECT_FALSE(run.Err.contains("run 1 of")) << run.Err.toStdString();
    EXPECT_FALSE(run.Out.contains("run 1 of"));
    EXPECT_TRUE(run.Out.contains("Overall: PASS"));
}

}  // namespace
