/*
 * Feeds argument lists to ParseCommandLine and compares the TCommandLine it returns, both the
 * fields and the exact error text, with expected values. Simple cases are written as one line and
 * split by Parse; cases with blanks or control characters build their own QStringList. One test
 * starts the built program to see its exit code and output, and another holds the usage text
 * against the declared options. Defaults are only as expected while BRISCA_REQUIRE_SERIAL and
 * BRISCA_FIXTURE_ALARM are unset, so the test that sets them removes them again.
 */
#include "commandline.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

using app::ParseCommandLine;
using app::TCommandLine;

// Splits at blanks and drops empty parts, so "" becomes an empty list, as if the program were
// started without arguments. A value that itself holds a blank cannot be passed this way.
TCommandLine Parse(const char* text)
{
    return ParseCommandLine(QString::fromLatin1(text).split(' ', Qt::SkipEmptyParts));
}

TEST(CommandLine, RefusesWhatItCannotDoInOneLine)
{
    // Ranges are tried just outside their ends, such as 0 and 41 for a clock of 1 to 40. The
    // fixture alarm has a gap in its range: 0 is allowed, 1 is not, and 2 starts the valid
    // numbers. When two modes are combined, the message blames the one that stands later in its
    // own list, whatever the order typed: "--serve --stations" names --serve.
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
        {"--run --format csv", "--format needs --history, --yield, --board, --warnings, --bits or --stations"},
        {"--history --listen 0.0.0.0:80", "--listen needs --serve"},
        {"--serve --stations", "--serve cannot be combined with another of --run, --history, --history-window, --show,"
                               " --yield, --board, --warnings, --bits, --stations, --serve, --move-in, --settings,"
                               " --check"},
        {"--stations --listen 127.0.0.1:0", "--listen needs --serve"},
        {"--serve --station-name A", "--station-name needs --run, --check, --settings or the window"},
        {"--yield --last 3", "--last needs --history or --warnings"},
        {"--history --serial 4711", "--serial needs --run"},
        {"--run --serial", "--serial needs a value"},
        {"--run --require-serial", "a serial number is required: give the board's with --serial"},
        {"--run --fixture-alarm 1", "--fixture-alarm takes a number of boards from 2 to 1000, or 0 for no alarm, not '1'"},
        {"--board", "--board needs a value"},
        {"--history --format xml", "--format takes table, csv or json, not 'xml'"},
        {"--history --since yesterday", "--since takes a date (2026-12-17) or a UTC time (2026-12-17T08:00:00), not 'yesterday'"},
        {"--history --since 2026-12-10 --until 2026-12-09", "--until must come after --since"},
        {"--history --last 0", "--last takes a whole number from 1 to 2147483647, not '0'"},
        {"--show", "--show needs a value"},
        {"--show 0", "--show takes a whole number from 1 to 9223372036854775807, not '0'"},
        {"--run --history", "--history cannot be combined with another of --run, --history, --history-window, --show,"
                            " --yield, --board, --warnings, --bits, --stations, --serve, --move-in, --settings, --check"},
        {"--history-window --last 3", "--last needs --history or --warnings"},
        // Numbers are digits only.
        {"--run --clock +5", "--clock takes a whole number from 1 to 40, not '+5'"},
        {"--history --last=0x10", "--last takes a whole number from 1 to 2147483647, not '0x10'"},
        {"--run stray", "unexpected argument 'stray' (try --help)"},
        {"--run -- --clock", "unexpected argument '--clock' (try --help)"},
        {"--quiet", "--quiet needs --run"},
        {"--show 3 --raw out.txt", "--raw needs --run"},
        {"-x", "unknown option '-x' (try --help)"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.arguments);
        // Compares the whole message, so a change of wording, or a new mode in the lists that the
        // messages recite, needs these rows changed too.
        EXPECT_EQ(Parse(row.arguments).Error.toStdString(), row.error);
    }
}

// A value that holds a line break or a blank is quoted on the message's one line.
TEST(CommandLine, QuotesAValueOnOneLine)
{
    // Control characters are shown as escapes, while a plain blank and the bytes beyond ASCII
    // appear as given. The value " 5" also shows that numbers are not trimmed before they are
    // checked.
    struct TRow {
        QStringList arguments;
        const char* error;
    } rows[] = {
        {{"--run", "--clock", "5\n"}, "--clock takes a whole number from 1 to 40, not '5\\n'"},
        {{"--run", "--clock", " 5"}, "--clock takes a whole number from 1 to 40, not ' 5'"},
        {{"--history", "--format", "csv\r\nx"}, "--format takes table, csv or json, not 'csv\\r\\nx'"},
        {{"--run", "--repeat", "+5"}, "--repeat takes a whole number from 1 to 1000000, not '+5'"},
        {{"--run", "--repeat", "\xd9\xa5"}, "--repeat takes a whole number from 1 to 1000000, not '\xd9\xa5'"},
        {{"--x\ty"}, "unknown option '--x\\ty' (try --help)"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_EQ(ParseCommandLine(row.arguments).Error.toStdString(), row.error);
    }
    // A leading zero is still digits only and is accepted, unlike the sign in "+5".
    EXPECT_EQ(ParseCommandLine({"--run", "--repeat", "05"}).Repeat, 5);
}

TEST(CommandLine, TakesTheUsualForms)
{
    // Help is answered ahead of faults elsewhere on the line: "--history --clock 99 --help" has a
    // clock that is out of range and does not belong to --history, yet gives no error. A closing
    // "--" with nothing after it is harmless.
    struct TRow {
        const char* arguments;
        TCommandLine::TMode mode;
    } rows[] = {
        {"--help", TCommandLine::cmHelp},
        {"-h", TCommandLine::cmHelp},
        {"--run --help", TCommandLine::cmHelp},
        {"--history --clock 99 --help", TCommandLine::cmHelp},
        {"--version", TCommandLine::cmVersion},
        {"-V", TCommandLine::cmVersion},
        {"--run --", TCommandLine::cmRun},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.arguments);
        TCommandLine line = Parse(row.arguments);
        EXPECT_EQ(line.Error, "");
        EXPECT_EQ(line.Mode, row.mode);
    }
    // Joins values with an equals sign; the other tests mostly give the value as the next
    // argument.
    TCommandLine equals = Parse("--history --format=csv --last=3 --db=/x/r.sqlite");
    EXPECT_EQ(equals.Error, "");
    EXPECT_EQ(equals.Format, history::rfCsv);
    EXPECT_EQ(equals.Last, 3);
    EXPECT_EQ(equals.Database, "/x/r.sqlite");
    EXPECT_TRUE(Parse("--run -q").Quiet);
    // --raw without a file, with --show: the run's raw data.
    for (const char* arguments : {"--show 3 --raw", "--raw --show=3", "--show 3 --raw --db /x/r.sqlite"}) {
        SCOPED_TRACE(arguments);
        // With --show, --raw is a switch without a value, and the argument after it is read as an
        // option of its own. With --run the same option must name a file, which is why "--run
        // --raw" is refused in the table further up.
        TCommandLine raw = Parse(arguments);
        EXPECT_EQ(raw.Error, "");
        EXPECT_EQ(raw.Mode, TCommandLine::cmShow);
        EXPECT_TRUE(raw.ShowRaw);
    }
    EXPECT_FALSE(Parse("--show 3").ShowRaw);
}

TEST(CommandLine, ReadsEachMode)
{
    // Uses values at the ends of their ranges, clock 40 and wait 0, so that an off-by-one in the
    // limits shows up here as an error.
    TCommandLine run = Parse("--run --single 2 --clock 40 --repeat 5 --raw raw.txt --db /x/r.sqlite --wait 0");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Mode, TCommandLine::cmRun);
    EXPECT_EQ(run.SingleTest, 2);
    EXPECT_EQ(run.ClockMHz, 40);
    EXPECT_EQ(run.Repeat, 5);
    EXPECT_EQ(run.RawFile, "raw.txt");
    EXPECT_EQ(run.Database, "/x/r.sqlite");
    EXPECT_EQ(run.WaitSeconds, 0);

    // Bare dates are taken as UTC midnight. The start stays at the beginning of December 10, while
    // an end of December 11 is stored as the beginning of December 12.
    TCommandLine history = Parse("--history --last 3 --failures --since 2026-12-10 --until 2026-12-11 --format json");
    EXPECT_EQ(history.Error, "");
    EXPECT_EQ(history.Mode, TCommandLine::cmHistory);
    EXPECT_EQ(history.Last, 3);
    EXPECT_TRUE(history.FailuresOnly);
    EXPECT_EQ(history.Since, QDateTime(QDate(2026, 12, 10), QTime(0, 0), Qt::UTC));
    // A date given as the end takes in that whole day.
    EXPECT_EQ(history.Until, QDateTime(QDate(2026, 12, 12), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(history.Format, history::rfJson);

    // A time of day is kept as given, without rounding to the day.
    TCommandLine since = Parse("--yield --since 2026-12-10T08:30:00");
    EXPECT_EQ(since.Since, QDateTime(QDate(2026, 12, 10), QTime(8, 30), Qt::UTC));

    EXPECT_EQ(Parse("--show 17").ShowId, 17);
    // No mode option means the window, and --db may stand alone with it. The database text is
    // accepted here without being opened, so a server address needs no server for this check.
    EXPECT_EQ(Parse("").Mode, TCommandLine::cmWindow);
    EXPECT_EQ(Parse("--db postgresql://a@h/d").Mode, TCommandLine::cmWindow);
}

// The program as a shell sees it: one line on standard error and exit 2 for what it cannot do.
TEST(CommandLine, TheProgramSaysWhatItCannotDoAndExitsTwo)
{
    // The last two rows name no display and still get the command line's own message, so such
    // faults must be reported before the program asks for a display.
    struct TRow {
        QStringList arguments;
        const char* display;  // nullptr: none named
        const char* err;
    } rows[] = {
        {{}, nullptr, "brisca: no display found: start the station from a desktop session, or under Xvfb with 'xvfb-run -a'\n"},
        // A display named that no X server answers: the same one line, not the toolkit's abort.
        {{}, ":97", "brisca: cannot open the display :97: start the station from a desktop session, or under Xvfb with "
                    "'xvfb-run -a'\n"},
        {{"--run", "--clock=99"}, nullptr, "brisca: --clock takes a whole number from 1 to 40, not '99'\n"},
        {{"--yield", "--format"}, nullptr, "brisca: --format needs a value\n"},
    };
    // The runner's own display settings would decide the outcome: with a working display the row
    // without arguments would open the window and not exit. They are removed once, and each row
    // then works on a copy, so the display named in one row does not reach the next.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        QProcess program;
        QProcessEnvironment rowEnvironment = environment;
        if (row.display)
            rowEnvironment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(row.display));
        program.setProcessEnvironment(rowEnvironment);
        program.start(QStringLiteral(BRISCA_PROGRAM), row.arguments);
        // Waits up to a minute. This is an ASSERT because the exit code and output mean nothing
        // for a program that did not start or is still running.
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitCode(), 2);
        // The message belongs on standard error alone, which keeps standard output free for a
        // caller that reads results from it.
        EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
        EXPECT_EQ(program.readAllStandardError().toStdString(), row.err);
    }
}

// What may stand in a serial: the window and --serial share the rule.
TEST(CommandLine, ASerialIsTrimmedAndAnythingElseRefused)
{
    // Exactly the longest serial allowed; a row below adds one character to reach 65 and be
    // refused.
    const QString longest(64, QLatin1Char('7'));
    // Trimming covers blanks only: "  SN 4711-A  " loses the two at each end and keeps the one
    // inside, but "4711\n" is refused and not quietly shortened. A serial of blanks alone has
    // nothing left after trimming and gets the same message as an empty one.
    struct TRow {
        const char* name;
        QString given;
        QString serial;  // as stored; "" when refused
        const char* error;
    } rows[] = {
        {"plain", "4711", "4711", ""},
        {"blanks at both ends dropped", "  SN 4711-A  ", "SN 4711-A", ""},
        {"64 characters", longest, longest, ""},
        {"beyond ASCII", QString::fromUtf8("Tr\xc3\xa4ger-1"), QString::fromUtf8("Tr\xc3\xa4ger-1"), ""},
        {"65 characters", longest + "8", "", "--serial: a serial number may be at most 64 characters long, not 65"},
        {"only blanks", "   ", "", "--serial: a serial number cannot be blank"},
        {"empty", "", "", "--serial: a serial number cannot be blank"},
        {"a tab inside", "47\t11", "", "--serial: a serial number may hold printable characters only, no control characters"},
        {"a line break at the end", "4711\n", "", "--serial: a serial number may hold printable characters only, no control characters"},
        {"an escape", "\x1b[2J4711", "", "--serial: a serial number may hold printable characters only, no control characters"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Passes the list directly, because Parse would split or drop the blanks that these rows
        // are about.
        TCommandLine line = ParseCommandLine({"--run", "--serial", row.given});
        EXPECT_EQ(line.Error.toStdString(), row.error);
        // A refused serial must also leave the field empty, so that a caller cannot pick up the
        // rejected text.
        EXPECT_EQ(line.Serial, row.serial);
    }
}

TEST(CommandLine, SerialSettingsComeFromOptionsOrTheEnvironment)
{
    // Reads the defaults before the variables are set: no serial required and an alarm at 3
    // boards.
    TCommandLine plain = Parse("--run");
    EXPECT_FALSE(plain.RequireSerial);
    EXPECT_EQ(plain.FixtureAlarm, 3);

    // These change the environment of the whole test process, not just of this test.
    qputenv("BRISCA_REQUIRE_SERIAL", "1");
    qputenv("BRISCA_FIXTURE_ALARM", "5");
    // The window starts without a serial even when one is required; only --run, which has to be
    // given it on the command line, is refused below.
    TCommandLine window = Parse("");
    EXPECT_EQ(window.Error, "");
    EXPECT_TRUE(window.RequireSerial);
    EXPECT_EQ(window.FixtureAlarm, 5);
    EXPECT_EQ(Parse("--run").Error, "a serial number is required: give the board's with --serial");
    // An option outranks its variable: the alarm becomes 0 although the environment says 5.
    TCommandLine run = Parse("--run --serial B-1 --fixture-alarm 0");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Serial, "B-1");
    EXPECT_EQ(run.FixtureAlarm, 0);
    // A bad variable is an error only for a mode that uses it. The window refuses "many", while
    // --history, which has no use for the alarm, ignores it.
    qputenv("BRISCA_FIXTURE_ALARM", "many");
    EXPECT_EQ(Parse("").Error, "BRISCA_FIXTURE_ALARM takes a number of boards from 2 to 1000, or 0 for no alarm, not 'many'");
    EXPECT_EQ(Parse("--history").Error, "");
    // The checks above are EXPECTs, which carry on after a failure, so this is reached even then.
    // Left set, the variables would make a plain --run in other tests fail.
    qunsetenv("BRISCA_REQUIRE_SERIAL");
    qunsetenv("BRISCA_FIXTURE_ALARM");

    TCommandLine board = Parse("--board 4711 --format csv");
    EXPECT_EQ(board.Mode, TCommandLine::cmBoard);
    EXPECT_EQ(board.Board, "4711");
    EXPECT_EQ(Parse("--warnings --last 5").Mode, TCommandLine::cmWarnings);
    EXPECT_EQ(Parse("--bits --since 2026-12-01").Mode, TCommandLine::cmBits);
}

}  // namespace

namespace {

// --help is also the manual page: each option is listed once with a description of its own, in
// lines that fit a terminal.
TEST(CommandLine, HelpDescribesEveryOptionOnItsOwn)
{
    const QString help = app::UsageText();
    const QStringList lines = help.split('\n');
    // Relies on each option listing its long name first, since that name is looked up with two
    // dashes.
    for (const QCommandLineOption& option : app::CommandLineOptions()) {
        SCOPED_TRACE(option.names().front().toStdString());
        EXPECT_FALSE(option.description().isEmpty());
        const QString entry = "  --" + option.names().front();
        // The entry must end the line or be followed by a blank or a comma. A bare prefix test
        // would count the line of --history-window as a second one for --history.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const QString& line) { return line == entry || line.startsWith(entry + ' ') || line.startsWith(entry + ','); }),
                  1);
    }
    // One column is left free on a terminal 80 wide.
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 79) << line.toStdString();
}

}  // namespace
