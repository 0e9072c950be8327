#include "commandline.h"

#include <gtest/gtest.h>

namespace {

using app::ParseCommandLine;
using app::TCommandLine;

TCommandLine Parse(const char* text)
{
    return ParseCommandLine(QString::fromLatin1(text).split(' ', Qt::SkipEmptyParts));
}

TEST(CommandLine, RefusesWhatItCannotDoInOneLine)
{
    struct TRow {
        const char* arguments;
        const char* error;
    } rows[] = {
        {"--bogus", "unknown option '--bogus' (try --help)"},
        {"--run --clock 0", "--clock takes a whole number from 1 to 40, not '0'"},
        {"--run --clock 41", "--clock takes a whole number from 1 to 40, not '41'"},
        {"--run --clock fast", "--clock takes a whole number from 1 to 40, not 'fast'"},
        {"--run --single 4", "--single takes a whole number from 0 to 3, not '4'"},
        {"--run --single -1", "--single takes a whole number from 0 to 3, not '-1'"},
        {"--run --repeat 0", "--repeat takes a whole number from 1 to 1000000, not '0'"},
        {"--run --wait -2", "--wait takes a whole number from 0 to 86400, not '-2'"},
        {"--run --raw", "--raw needs a value"},
        {"--run --db", "--db needs a value"},
        {"--clock 5", "--clock needs --run"},
        {"--history --single 1", "--single needs --run"},
        {"--yield --failures", "--failures needs --history"},
        {"--run --format csv", "--format needs --history or --yield"},
        {"--history --format xml", "--format takes table, csv or json, not 'xml'"},
        {"--history --since yesterday", "--since takes a date (2026-12-17) or a UTC time (2026-12-17T08:00:00), not 'yesterday'"},
        {"--history --since 2026-12-10 --until 2026-12-09", "--until must come after --since"},
        {"--history --last 0", "--last takes a whole number from 1 to 2147483647, not '0'"},
        {"--show", "--show needs a value"},
        {"--show 0", "--show takes a whole number from 1 to 9223372036854775807, not '0'"},
        {"--run --history", "--history cannot be combined with another of --run, --history, --show, --yield"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.arguments);
        EXPECT_EQ(Parse(row.arguments).Error.toStdString(), row.error);
    }
}

// Numbers are digits and nothing else; a value that holds a line break is shown escaped, so the
// refusal stays one line.
TEST(CommandLine, TakesDigitsOnlyAndShowsValuesOnOneLine)
{
    struct TRow {
        QStringList arguments;
        const char* error;
    } rows[] = {
        {{"--run", "--repeat", "+5"}, "--repeat takes a whole number from 1 to 1000000, not '+5'"},
        {{"--run", "--repeat", " 5"}, "--repeat takes a whole number from 1 to 1000000, not ' 5'"},
        {{"--run", "--repeat", "5\n"}, "--repeat takes a whole number from 1 to 1000000, not '5\\n'"},
        {{"--run", "--repeat", "\xd9\xa5"}, "--repeat takes a whole number from 1 to 1000000, not '\xd9\xa5'"},
        {{"--history", "--format", "csv\r\njson"}, "--format takes table, csv or json, not 'csv\\r\\njson'"},
        {{"--x\ty"}, "unknown option '--x\\ty' (try --help)"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_EQ(app::ParseCommandLine(row.arguments).Error.toStdString(), row.error);
    }
    EXPECT_EQ(app::ParseCommandLine({"--run", "--repeat", "05"}).Repeat, 5);
}

TEST(CommandLine, ReadsEachMode)
{
    TCommandLine run = Parse("--run --single 2 --clock 40 --repeat 5 --raw raw.txt --db /x/r.sqlite --wait 0");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Mode, TCommandLine::cmRun);
    EXPECT_EQ(run.SingleTest, 2);
    EXPECT_EQ(run.ClockMHz, 40);
    EXPECT_EQ(run.Repeat, 5);
    EXPECT_EQ(run.RawFile, "raw.txt");
    EXPECT_EQ(run.Database, "/x/r.sqlite");
    EXPECT_EQ(run.WaitSeconds, 0);

    TCommandLine history = Parse("--history --last 3 --failures --since 2026-12-10 --until 2026-12-11 --format json");
    EXPECT_EQ(history.Error, "");
    EXPECT_EQ(history.Mode, TCommandLine::cmHistory);
    EXPECT_EQ(history.Last, 3);
    EXPECT_TRUE(history.FailuresOnly);
    EXPECT_EQ(history.Since, QDateTime(QDate(2026, 12, 10), QTime(0, 0), Qt::UTC));
    // A date given as the end takes in that whole day.
    EXPECT_EQ(history.Until, QDateTime(QDate(2026, 12, 12), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(history.Format, history::rfJson);

    TCommandLine since = Parse("--yield --since 2026-12-10T08:30:00");
    EXPECT_EQ(since.Since, QDateTime(QDate(2026, 12, 10), QTime(8, 30), Qt::UTC));

    EXPECT_EQ(Parse("--show 17").ShowId, 17);
    EXPECT_EQ(Parse("").Mode, TCommandLine::cmWindow);
    EXPECT_EQ(Parse("--db postgresql://a@h/d").Mode, TCommandLine::cmWindow);
}

}  // namespace
